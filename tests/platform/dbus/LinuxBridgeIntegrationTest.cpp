// The real action engine through the real automation lanes and the Linux bridge, on private
// buses: a fake screen locker, fake MPRIS browsers and the session lock read from the bus. Time
// runs virtually for the engine and the lanes; the buses run in real time, so the world moves
// in small virtual steps with short real pauses for the bus threads to keep up.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "FakeLockers.hpp"
#include "FakeMprisPlayer.hpp"
#include "core/actions/ActionEngine.hpp"
#include "core/actions/ActionScripts.hpp"
#include "core/actions/AutomationLanes.hpp"
#include "core/actions/EngineFakes.hpp"
#include "core/actions/PlaybackController.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "core/settings/SettingsManager.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/FakeBusService.hpp"
#include "platform/fixtures/PrivateBus.hpp"
#include "platform/linux/TemporaryFolder.hpp"
#include "platform/linux/dbus/DbusSessionLock.hpp"
#include "platform/linux/script/LinuxScriptHost.hpp"
#include "platform/linux/script/UserShortcuts.hpp"
#include "platform/sim/FixedSystemInfo.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/MemoryScreenshotFiles.hpp"
#include "platform/sim/RecordingHttpClient.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"
#include "platform/sim/ScriptedPrivacyAccess.hpp"
#include "platform/sim/ScriptedScreenCapturer.hpp"
#include "platform/sim/ScriptedWorkspace.hpp"
#include "platform/sim/SequentialUuidSource.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::eventually;
using platform_testing::FakeBusService;
using platform_testing::PrivateBus;
using testing::FakeLogind;
using testing::FakePlayer;
using testing::FakeScreenLocker;

constexpr const char* kLockerName = "org.freedesktop.ScreenSaver";
constexpr const char* kLockerPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kChromium = "org.mpris.MediaPlayer2.chromium.instance4711";
constexpr const char* kSession1 = "/org/chromium/MediaPlayer2/TrackList/Track1";

// A screen locker with a state: Lock is taken at once, and the screen goes dark at once, later
// (when the test says so) or never. GetActive and ActiveChanged tell the state.
class StatefulLocker {
public:
    enum class Confirms { atOnce, onRequest, never };

    StatefulLocker(const std::string& bus, Confirms confirms) : service_(bus, kLockerName) {
        service_.object(kLockerPath)
            .method(kLockerName, "Lock", "", "",
                    [this, confirms](GVariant*) -> GVariant* {
                        ++locks_;
                        if (confirms == Confirms::atOnce)
                            activate();
                        return nullptr;
                    })
            .method(kLockerName, "GetActive", "", "b",
                    [this](GVariant*) { return g_variant_new("(b)", active_.load()); })
            .signal(kLockerName, "ActiveChanged", "b");
        service_.serve();
    }
    ~StatefulLocker() { service_.close(); }
    void activate() {
        active_ = true;
        service_.emit(kLockerPath, kLockerName, "ActiveChanged", g_variant_new("(b)", TRUE));
    }
    int locks() const { return locks_; }

private:
    FakeBusService service_;
    std::atomic<bool> active_{false};
    std::atomic<int> locks_{0};
};

class LinuxBridgeIntegrationTest : public ::testing::Test {
protected:
    LinuxBridgeIntegrationTest() {
        settings = std::make_shared<SettingsManager>(defaults, loginItem, log, scheduler);
        engine = std::make_shared<ActionEngine>(
            playback, lanes, notices, scheduler.mainShared(), scheduler,
            ActionEnginePorts{workspace, sessionLock, privacy, capturer, png, files, http, uuids,
                              notifier, log});
        engine->setSettings(settings);
        // Shortcuts Events and System Events are the bridge itself: always there.
        workspace.running = {std::string(ActionScripts::shortcutsEventsBundleID),
                             std::string(ActionScripts::systemEventsBundleID)};
    }

    ~LinuxBridgeIntegrationTest() override {
        onMain([this] {
            settings->detectionEnabled = false;
            engine->handleDeparture();  // stops a permission check
            engine->cancelPendingActions(false);
        });
        runFor(15);
        lanes.shutdown();
        scheduler.runUntilIdle();
    }

    // Moves virtual time on by `seconds` in steps of 50 ms, pausing briefly in real time at
    // each so that replies and notices from the buses arrive at about the virtual time they
    // would.
    void runFor(double seconds) {
        for (double done = 0; done < seconds; done += 0.05) {
            scheduler.advanceBy(Seconds{0.05});
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            scheduler.runUntilIdle();
        }
    }
    void onMain(std::function<void()> work) {
        scheduler.main().post(std::move(work));
        scheduler.runUntilIdle();
    }
    std::string statusOf(const std::string& key) const {
        const auto& statuses = engine->actionStatuses();
        const auto found = statuses.find(key);
        return found == statuses.end() ? "" : found->second;
    }
    void chromiumInFront() {
        workspace.front = std::string(ActionScripts::chromeBundleID);
        workspace.running.push_back(std::string(ActionScripts::chromeBundleID));
    }

    PrivateBus sessionBus;
    PrivateBus systemBus;
    BusAddresses buses{sessionBus.address(), systemBus.address()};
    VirtualScheduler scheduler;
    testing::TemporaryFolder shortcuts;
    LinuxScriptHost host{buses, std::make_shared<UserShortcuts>(shortcuts.path())};
    DbusSessionLock sessionLock{buses};
    sim::ScriptedWorkspace workspace{scheduler.makeExecutor("workspace")};
    sim::ScriptedPrivacyAccess privacy;
    sim::FixedSystemInfo systemInfo;
    DiagnosticBuffer diagnostics{systemInfo};
    sim::RecordingLogSink log;
    NotificationCenter notices;
    sim::RecordingUserNotifier notifier;
    AutomationLanes lanes{AutomationServices{scheduler, host, diagnostics, log, notices, notifier,
                                             scheduler.mainShared(),
                                             scheduler.makeExecutor("background"), scheduler}};
    PlaybackController playback{lanes, workspace, scheduler,
                                [] { return std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); }};
    sim::ScriptedScreenCapturer capturer{scheduler.makeExecutor("capture")};
    sim::ScriptedPngEncoder png;
    sim::MemoryScreenshotFiles files;
    sim::RecordingHttpClient http;
    sim::SequentialUuidSource uuids;
    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    std::shared_ptr<SettingsManager> settings;
    std::shared_ptr<ActionEngine> engine;
};

// Set up action permissions with Chromium running and the screen locker there: every check
// tells the truth, and the text is the one for everything in place.
TEST_F(LinuxBridgeIntegrationTest, ThePermissionCheckWithABrowserRunning) {
    StatefulLocker locker(sessionBus.address(), StatefulLocker::Confirms::atOnce);
    FakePlayer chromium(sessionBus.address(), kChromium);
    chromium.set(kSession1, "Paused", 0);
    chromiumInFront();
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "keyboard backup on" : "keyboard backup off");
        privacy.trusted = trusted;
        onMain([this] { engine->checkAutomationPermissions(); });
        runFor(4);
        const std::string found =
            "Sentrel Lock shortcut found. Test Shield once while you're at your Mac.";
        EXPECT_EQ(statusOf("permissions"),
                  trusted ? found
                          : "Keyboard lock backup is off. Shield will try the Sentrel Lock "
                            "shortcut first. " +
                                found);
    }
    EXPECT_EQ(locker.locks(), 0) << "checking never locks";

    // Firefox running without media publishes no player: the check says the browser is not
    // ready, never that it is not running.
    host.setProcessNames([] { return std::vector<std::string>{"firefox-esr"}; });
    privacy.trusted = true;
    workspace.running.push_back(std::string(ActionScripts::safariBundleID));
    onMain([this] { engine->checkAutomationPermissions(); });
    runFor(4);
    const std::string text = statusOf("permissions");
    EXPECT_NE(text.find("Browser JavaScript readiness returned an unexpected value."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("not running"), std::string::npos) << text;
}

// Shield: one request, taken by the locker; confirmation comes from the locker's own state,
// whenever it comes within the wait, and never from the request alone.
TEST_F(LinuxBridgeIntegrationTest, ShieldWithALockerThatConfirmsAtOnceLateOrNever) {
    struct Case {
        const char* name;
        StatefulLocker::Confirms confirms;
        double confirmAt;  // seconds after the departure, for onRequest
        const char* finalText;
    };
    const Case cases[] = {
        {"at once", StatefulLocker::Confirms::atOnce, 0, "macOS confirmed the screen lock."},
        {"late", StatefulLocker::Confirms::onRequest, 2.0, "macOS confirmed the screen lock."},
        {"never", StatefulLocker::Confirms::never, 0,
         "Screen lock was not confirmed. Use Control-Command-Q to lock manually."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatefulLocker locker(sessionBus.address(), c.confirms);
        // The last case's locker has gone, and its lock with it.
        ASSERT_TRUE(eventually([&] {
            const auto reading = sessionLock.currentSessionDictionary();
            return reading.has_value() && !engine->isScreenLocked();
        }));
        settings->shieldModeEnabled = true;
        settings->watchModeEnabled = false;
        onMain([this] { engine->handleDeparture(); });
        if (c.confirms == StatefulLocker::Confirms::onRequest) {
            runFor(c.confirmAt);
            EXPECT_EQ(statusOf("lock"), "Lock requested. Waiting for macOS confirmation.");
            locker.activate();
        }
        runFor(8);
        EXPECT_EQ(statusOf("lock"), c.finalText);
        EXPECT_EQ(engine->lockConfirmed(), c.confirms != StatefulLocker::Confirms::never);
        EXPECT_EQ(locker.locks(), 1) << "an accepted request is never sent twice";
        onMain([this] { engine->cancelPendingActions(false); });
        runFor(1);
    }
}

// Watch with Chromium in front: the departure pauses its media session; the return plays the
// same session again, or nothing when the user moved on to another one meanwhile.
TEST_F(LinuxBridgeIntegrationTest, WatchWithChromiumInFrontThenAResume) {
    for (const bool movedOn : {false, true}) {
        SCOPED_TRACE(movedOn ? "moved on to another media session" : "left as it was");
        FakePlayer chromium(sessionBus.address(), kChromium);
        chromium.set(kSession1, "Playing", 30'000'000);
        chromiumInFront();
        settings->watchModeEnabled = true;
        settings->shieldModeEnabled = false;

        onMain([this] { engine->handleDeparture(); });
        runFor(3);
        ASSERT_EQ(chromium.status(), "Paused");
        EXPECT_EQ(statusOf("pause"), "");
        EXPECT_TRUE(playback.hasPauseRecord());

        if (movedOn)
            chromium.set("/org/chromium/MediaPlayer2/TrackList/Track2", "Paused", 0);
        onMain([this] { engine->handleReturn(); });
        runFor(3);
        EXPECT_EQ(chromium.plays(), movedOn ? 0 : 1);
        EXPECT_EQ(chromium.status(), movedOn ? "Paused" : "Playing");
        EXPECT_FALSE(playback.hasPauseRecord());
        EXPECT_EQ(statusOf("resume"),
                  movedOn ? "Original tab changed or closed. Nothing resumed." : "");
    }
}

// With the front application's own player in the music role, as the application sets it up:
// VLC, mpv and Audacious in front are paused on departure and resumed on return; Firefox, which
// settles after its Pause, is resumed too; an application without a player is not a supported
// player.
TEST_F(LinuxBridgeIntegrationTest, WatchPausesAndResumesWhicheverPlayerIsInFront) {
    playback.setAnyFrontPlayer(true);
    settings->watchModeEnabled = true;
    settings->shieldModeEnabled = false;
    struct Row {
        const char* identity;
        const char* busName;
        std::optional<std::string> desktopEntry;
        bool settlesLate;
    };
    const Row rows[] = {
        {"vlc", "org.mpris.MediaPlayer2.vlc", "vlc", false},
        {"mpv", "org.mpris.MediaPlayer2.mpv", "mpv", false},
        {"audacious", "org.mpris.MediaPlayer2.audacious", std::nullopt, false},
        {"com.apple.Safari", "org.mpris.MediaPlayer2.firefox.instance_1_12", std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.identity);
        FakePlayer player(sessionBus.address(), row.busName, row.desktopEntry);
        player.set("/org/mpris/MediaPlayer2/Track/3", "Playing", 14'000'000);
        if (row.settlesLate)
            player.settlePausesAfter(std::chrono::milliseconds(100), 12'000'000);
        workspace.front = row.identity;
        workspace.running = {row.identity};

        onMain([this] { engine->handleDeparture(); });
        EXPECT_TRUE(eventually([&] {
            runFor(0.05);
            return player.status() == "Paused" && playback.hasPauseRecord();
        }));
        EXPECT_EQ(statusOf("pause"), "");

        onMain([this] { engine->handleReturn(); });
        EXPECT_TRUE(eventually([&] {
            runFor(0.05);
            return !playback.hasPauseRecord();
        }));
        EXPECT_EQ(player.status(), "Playing");
        EXPECT_EQ(player.plays(), 1);
        EXPECT_EQ(statusOf("resume"), "");
    }

    workspace.front = "org.gnome.TextEditor";
    workspace.running = {"org.gnome.TextEditor"};
    onMain([this] { engine->handleDeparture(); });
    EXPECT_TRUE(eventually([&] {
        runFor(0.1);
        return statusOf("pause") ==
               "The frontmost app is not a supported player. Sentrel left playback unchanged.";
    }));
}

// The departure Shortcut from the user's shortcuts folder: one that succeeds leaves no status;
// one that fails, hangs past its time-out or would be refused says so in the status line, and a
// refused one never runs.
TEST_F(LinuxBridgeIntegrationTest, ADepartureShortcutThatSucceedsFailsTimesOutOrIsRefused) {
    const auto ran = shortcuts.path() / "ran";
    auto write = [&](const std::string& name, const std::string& body, mode_t mode) {
        const auto path = shortcuts.path() / name;
        testing::writeText(path,
                           "#!/bin/sh\necho \"$0\" >> '" + ran.string() + "'\n" + body + "\n");
        ::chmod(path.c_str(), mode);
    };
    write("Away Focus", "echo Focus on", 0700);
    write("Broken", "exit 3", 0700);
    write("Hang", "sleep 30", 0700);
    write("Shared", "exit 0", 0775);
    struct Case {
        const char* name;
        std::string status;  // of the "shortcut" key; none when it succeeded
        bool runs;
    };
    const Case cases[] = {
        {"Away Focus", "", true},
        {"Broken",
         automationFailureMessage("Shortcuts", automationShortcutFailed) +
             " \"Broken\" exited with status 3.",
         true},
        {"Hang",
         automationFailureMessage("Shortcuts", automationTimedOut) +
             " \"Hang\" ran longer than 3 s and was stopped.",
         true},
        {"Shared", automationFailureMessage("Shortcuts", automationShortcutRefused), false},
        {"Not There", automationFailureMessage("Shortcuts", automationShortcutMissing), false},
    };
    settings->watchModeEnabled = true;
    settings->shieldModeEnabled = false;
    settings->dndShortcutEnabled = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ran);
        settings->dndShortcutName = std::string(c.name);
        onMain([this] { engine->handleDeparture(); });
        ASSERT_TRUE(eventually([&] {
            runFor(0.5);
            return !c.status.empty() ? statusOf("shortcut") == c.status
                                     : std::filesystem::exists(ran);
        }));
        runFor(6);
        EXPECT_EQ(statusOf("shortcut"), c.status);
        EXPECT_EQ(std::filesystem::exists(ran), c.runs);
        onMain([this] { engine->cancelPendingActions(false); });
        runFor(1);
    }
}

// Shield with the lockers of other desktops, through the real engine: the lock is read again at
// the final check, and until then a late lock still counts. MATE's locker confirms and then
// crashes; a MATE locker answers Lock after 3 s (as lockers that reply once the lock shows do)
// and locks the screen 10 s after the departure; logind alone locks through the desktop's own
// locker, which sets LockedHint.
TEST_F(LinuxBridgeIntegrationTest, ShieldReadsTheLockUntilTheFinalCheck) {
    using namespace std::chrono_literals;
    const std::string confirmed = "macOS confirmed the screen lock.";
    const std::string notConfirmed =
        "Screen lock was not confirmed. Use Control-Command-Q to lock manually.";
    const auto& mateRow = kScreenLockers[2];
    ASSERT_EQ(mateRow.name, "org.mate.ScreenSaver");
    settings->shieldModeEnabled = true;
    settings->watchModeEnabled = false;
    privacy.trusted = true;
    const auto depart = [this] {
        ASSERT_TRUE(eventually([&] { return !engine->isScreenLocked(); }));
        onMain([this] { engine->handleDeparture(); });
    };
    const auto statusBecomes = [this](const std::string& text) {
        return eventually([&] {
            runFor(0.1);
            return statusOf("lock") == text;
        });
    };
    {
        SCOPED_TRACE("MATE's locker confirms, then crashes");
        std::optional<FakeScreenLocker> mate;
        mate.emplace(sessionBus.address(), mateRow, FakeScreenLocker::Behaviour{});
        depart();
        ASSERT_TRUE(statusBecomes(confirmed));
        mate.reset();  // its name and its lock go with it
        runFor(4);
        EXPECT_EQ(statusOf("lock"), notConfirmed);
        EXPECT_FALSE(engine->lockConfirmed());
        onMain([this] { engine->cancelPendingActions(false); });
        runFor(1);
    }
    {
        SCOPED_TRACE("a MATE locker answers after 3 s and locks 10 s after the departure");
        FakeScreenLocker mate(sessionBus.address(), mateRow,
                              {.repliesAfter = 3000ms, .locks = false});
        depart();
        runFor(9);
        EXPECT_EQ(statusOf("lock"), notConfirmed);
        mate.setActive(true);
        EXPECT_TRUE(statusBecomes(confirmed));
        EXPECT_TRUE(engine->lockConfirmed());
        runFor(5);  // the late confirmation's own final check
        EXPECT_EQ(statusOf("lock"), confirmed);
        EXPECT_EQ(mate.locks(), 1) << "a request the locker took is never sent twice";
        onMain([this] { engine->cancelPendingActions(false); });
        runFor(1);
    }
    {
        SCOPED_TRACE("logind alone");
        FakeLogind logind(systemBus.address(), false, 300ms);
        depart();
        EXPECT_TRUE(statusBecomes(confirmed));
        runFor(5);
        EXPECT_EQ(statusOf("lock"), confirmed);
        EXPECT_EQ(logind.locks(), 1);
        onMain([this] { engine->cancelPendingActions(false); });
        runFor(1);
    }
}

}  // namespace
}  // namespace sentrel::linux_platform
