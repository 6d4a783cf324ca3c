#include "platform/linux/script/LinuxScriptHost.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeMprisPlayer.hpp"
#include "core/actions/ActionScripts.hpp"
#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/AutomationLanes.hpp"
#include "core/actions/BrowserScripts.hpp"
#include "core/actions/PlayerScripts.hpp"
#include "core/actions/ScriptExecution.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/FakeBusService.hpp"
#include "platform/fixtures/PrivateBus.hpp"
#include "platform/linux/TemporaryFolder.hpp"
#include "platform/linux/script/UserShortcuts.hpp"
#include "platform/sim/FixedSystemInfo.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::BusError;
using platform_testing::FakeBusService;
using platform_testing::PrivateBus;
using testing::FakePlayer;
using Kind = ScriptOutcome::Kind;

constexpr const char* kRhythmbox = "org.mpris.MediaPlayer2.rhythmbox";
constexpr const char* kSpotify = "org.mpris.MediaPlayer2.spotify";
constexpr const char* kTrack7 = "/org/mpris/MediaPlayer2/Track/7";

// A screen locker that counts its Lock calls, or refuses them.
class FakeLocker {
public:
    FakeLocker(const std::string& bus, const std::string& name, const std::string& path,
               bool refuses = false)
        : service_(bus, name) {
        service_.object(path).method(name, "Lock", "", "", [this, refuses](GVariant*) -> GVariant* {
            if (refuses)
                throw BusError("org.freedesktop.DBus.Error.NotSupported", "no");
            ++locks_;
            return nullptr;
        });
        service_.serve();
    }
    ~FakeLocker() { service_.close(); }
    int locks() const { return locks_; }

private:
    FakeBusService service_;
    std::atomic<int> locks_{0};
};

// logind's session object of the caller ("session/auto"), recording the sessions it was asked
// to lock.
class FakeLogind {
public:
    explicit FakeLogind(const std::string& bus) : service_(bus, "org.freedesktop.login1") {
        service_.object("/org/freedesktop/login1/session/auto")
            .method("org.freedesktop.login1.Session", "Lock", "", "",
                    [this](GVariant*) -> GVariant* {
                        std::lock_guard lock(mutex_);
                        locked_.push_back("auto");
                        return nullptr;
                    });
        service_.serve();
    }
    ~FakeLogind() { service_.close(); }
    std::vector<std::string> lockedSessions() const {
        std::lock_guard lock(mutex_);
        return locked_;
    }

private:
    FakeBusService service_;
    mutable std::mutex mutex_;
    std::vector<std::string> locked_;
};

ScriptOutcome execute(LinuxScriptHost& host, const AutomationScript& script,
                      const ScriptHost::ActiveProc& activeProc, int timeout = 5,
                      std::function<void()> started = nullptr) {
    return host.execute(ScriptRun{wrapScript(script.text, timeout), script.text, timeout,
                                  script.intent, std::move(started)},
                        activeProc);
}

class LinuxScriptHostTest : public ::testing::Test {
protected:
    PrivateBus session;
    PrivateBus system;
    testing::TemporaryFolder shortcuts;
    LinuxScriptHost host{BusAddresses{session.address(), system.address()},
                         std::make_shared<UserShortcuts>(shortcuts.path())};

    // One of the user's Shortcuts: a shell script in the shortcuts folder.
    void shortcut(const std::string& name, const std::string& body, mode_t mode = 0700) {
        const auto path = shortcuts.path() / name;
        testing::writeText(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), mode);
    }

    // As the automation lanes send it.
    ScriptOutcome run(const AutomationScript& script, int timeout = 5) {
        return execute(
            host, script, [] { return 0; }, timeout);
    }
};

void expectText(const ScriptOutcome& outcome, const std::string& text) {
    EXPECT_EQ(outcome.kind, Kind::text);
    EXPECT_EQ(outcome.text, text);
}

void expectError(const ScriptOutcome& outcome, std::int32_t code) {
    EXPECT_EQ(outcome.kind, Kind::error);
    EXPECT_EQ(outcome.number, code);
}

TEST_F(LinuxScriptHostTest, ReadsAndPausesAPlayingPlayer) {
    FakePlayer music(session.address(), kRhythmbox);
    music.set(kTrack7, "Playing", 42'500'000);
    EXPECT_TRUE(host.isAvailable());

    expectText(run(renderScript(PlayerStateIntent{"Music"})),
               std::string(kTrack7) + "|42.5|playing");
    expectText(run(renderScript(PlayerPauseIntent{"Music"})), std::string(kTrack7) + "|42.5");
    EXPECT_EQ(music.status(), "Paused");
    EXPECT_EQ(music.pauses(), 1);
    expectText(run(renderScript(PlayerStateIntent{"Music"})),
               std::string(kTrack7) + "|42.5|paused");

    // Pausing a player that is not playing sends nothing and reports where it stands.
    expectText(run(renderScript(PlayerPauseIntent{"Music"})), std::string(kTrack7) + "|42.5");
    EXPECT_EQ(music.pauses(), 1);

    music.set(kTrack7, "Stopped", 0);
    expectText(run(renderScript(PlayerStateIntent{"Music"})),
               std::string(kTrack7) + "|0.0|stopped");
}

TEST_F(LinuxScriptHostTest, GuardedResumePlaysOnlyTheSamePausedTrackNearItsPosition) {
    FakePlayer music(session.address(), kRhythmbox);
    struct Case {
        const char* name;
        std::string track;
        const char* status;
        std::int64_t position;
        const char* reply;
    };
    const std::vector<Case> cases = {
        {"same track, paused, 0.3 s later", kTrack7, "Paused", 42'800'000, "ok"},
        {"same track, paused, 0.3 s earlier", kTrack7, "Paused", 42'200'000, "ok"},
        {"another track", "/org/mpris/MediaPlayer2/Track/8", "Paused", 42'500'000, "changed"},
        {"already playing", kTrack7, "Playing", 42'500'000, "changed"},
        {"stopped", kTrack7, "Stopped", 42'500'000, "changed"},
        {"moved half a second", kTrack7, "Paused", 43'000'000, "changed"},
        {"moved back half a second", kTrack7, "Paused", 42'000'000, "changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        music.set(c.track, c.status, c.position);
        const int playsBefore = music.plays();
        expectText(run(renderScript(PlayerGuardedPlayIntent{"Music", kTrack7, 42.5})), c.reply);
        EXPECT_EQ(music.plays() - playsBefore, std::string(c.reply) == "ok" ? 1 : 0);
    }
}

TEST_F(LinuxScriptHostTest, PauseThenResumeOfSpotifyWithAPlainStringTrackID) {
    FakePlayer spotify(session.address(), kSpotify);
    const std::string track = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";
    spotify.set(track, "Playing", 1'250'000, true);

    expectText(run(renderScript(PlayerPauseIntent{"Spotify"})), track + "|1.25");
    EXPECT_EQ(spotify.status(), "Paused");
    // The id comes back into the script as the system writes it: escaped inside a literal.
    expectText(run(renderScript(PlayerGuardedPlayIntent{"Spotify", track, 1.25})), "ok");
    EXPECT_EQ(spotify.status(), "Playing");
    EXPECT_EQ(spotify.plays(), 1);
}

// On Linux the music-player role is the front application's own MPRIS player, whichever it is,
// found by its name on the bus, its desktop entry or its process; the players of other
// applications, Music's and the browsers', are left alone.
TEST_F(LinuxScriptHostTest, AnyApplicationsOwnPlayerIsFoundByItsIdentity) {
    struct Row {
        const char* name;
        const char* busName;
        std::optional<std::string> desktopEntry;
        const char* identity;
    };
    const Row rows[] = {
        {"VLC", "org.mpris.MediaPlayer2.vlc", "vlc", "vlc"},
        {"VLC from Flathub", "org.mpris.MediaPlayer2.vlc", "vlc", "org.videolan.VLC"},
        {"mpv with mpv-mpris", "org.mpris.MediaPlayer2.mpv", "mpv", "mpv"},
        {"Audacious, which names no desktop entry", "org.mpris.MediaPlayer2.audacious",
         std::nullopt, "audacious"},
        {"Elisa", "org.mpris.MediaPlayer2.elisa", "org.kde.elisa", "org.kde.elisa"},
        {"Lollypop", "org.mpris.MediaPlayer2.Lollypop", "org.gnome.Lollypop", "org.gnome.Lollypop"},
        {"a player known only by its desktop entry",
         "org.mpris.MediaPlayer2.io.github.celluloid_player.Celluloid",
         "io.github.celluloid_player.Celluloid.desktop", "io.github.celluloid_player.Celluloid"},
    };
    FakePlayer music(session.address(), kRhythmbox, "org.gnome.Rhythmbox3");
    FakePlayer chromium(session.address(), "org.mpris.MediaPlayer2.chromium.instance9");
    FakePlayer other(session.address(), "org.mpris.MediaPlayer2.strawberry",
                     "org.strawberrymusicplayer.strawberry");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        music.set(kTrack7, "Playing", 1'000'000);
        chromium.set(kTrack7, "Playing", 1'000'000);
        other.set(kTrack7, "Playing", 1'000'000);
        FakePlayer player(session.address(), row.busName, row.desktopEntry);
        const std::string track = "/org/videolan/vlc/playlist/12";
        player.set(track, "Playing", 61'250'000);

        expectText(run(renderScript(PlayerStateIntent{row.identity})), track + "|61.25|playing");
        expectText(run(renderScript(PlayerPauseIntent{row.identity})), track + "|61.25");
        EXPECT_EQ(player.status(), "Paused");
        expectText(run(renderScript(PlayerGuardedPlayIntent{row.identity, track, 61.25})), "ok");
        EXPECT_EQ(player.status(), "Playing");
        EXPECT_EQ(music.pauses() + chromium.pauses() + other.pauses(), 0);
    }
    // An application with no player of its own is not running as a player; Music stays
    // Rhythmbox.
    expectError(run(renderScript(PlayerPauseIntent{"org.gnome.TextEditor"})), -600);
    expectError(run(renderScript(PlayerPauseIntent{"chromium"})), -600);
    expectText(run(renderScript(PlayerPauseIntent{"Music"})), std::string(kTrack7) + "|1.0");
    EXPECT_EQ(music.status(), "Paused");
    EXPECT_EQ(chromium.pauses() + other.pauses(), 0);
}

// A player whose bus name and desktop entry say nothing is found by the command name of the
// process that owns its name (here, this test's own).
TEST_F(LinuxScriptHostTest, APlayerIsFoundByItsProcessWhenNothingElseNamesIt) {
    std::ifstream comm("/proc/self/comm");
    std::string self;
    std::getline(comm, self);
    ASSERT_FALSE(self.empty());
    FakePlayer player(session.address(), "org.mpris.MediaPlayer2.instance77");
    player.set(kTrack7, "Playing", 5'000'000);
    expectText(run(renderScript(PlayerPauseIntent{self})), std::string(kTrack7) + "|5.0");
    EXPECT_EQ(player.status(), "Paused");
    expectError(run(renderScript(PlayerStateIntent{"org.gnome.TextEditor"})), -600);
}

// mpv-mpris publishes one player per mpv process: the one that plays is paused, and the resume
// goes to the one on the paused track.
TEST_F(LinuxScriptHostTest, OfAnApplicationsSeveralPlayersThePlayingOneIsPausedAndResumed) {
    FakePlayer first(session.address(), "org.mpris.MediaPlayer2.mpv", "mpv");
    FakePlayer second(session.address(), "org.mpris.MediaPlayer2.mpv.instance4242", "mpv");
    first.set("/io/mpv/Track/1", "Paused", 3'000'000);
    second.set("/io/mpv/Track/2", "Playing", 9'500'000);
    expectText(run(renderScript(PlayerStateIntent{"mpv"})), "/io/mpv/Track/2|9.5|playing");
    expectText(run(renderScript(PlayerPauseIntent{"mpv"})), "/io/mpv/Track/2|9.5");
    EXPECT_EQ(second.status(), "Paused");
    expectText(run(renderScript(PlayerGuardedPlayIntent{"mpv", "/io/mpv/Track/2", 9.5})), "ok");
    EXPECT_EQ(second.status(), "Playing");
    EXPECT_EQ(first.plays() + first.pauses(), 0);
}

// A player that answers Pause before carrying it out (Firefox does): the reply gives where it
// settled, not the position read while it still played.
TEST_F(LinuxScriptHostTest, APauseIsReadBackOnceThePlayerHasSettled) {
    FakePlayer music(session.address(), kRhythmbox);
    music.set(kTrack7, "Playing", 14'000'000);
    music.settlePausesAfter(std::chrono::milliseconds(300), 12'000'000);
    expectText(run(renderScript(PlayerPauseIntent{"Music"})), std::string(kTrack7) + "|12.0");
    EXPECT_EQ(music.status(), "Paused");
    expectText(run(renderScript(PlayerGuardedPlayIntent{"Music", kTrack7, 12})), "ok");
}

TEST_F(LinuxScriptHostTest, AMissingPlayerIsNotRunningAndOneWithoutATrackHasNoTrack) {
    for (const auto& script :
         {renderScript(PlayerStateIntent{"Music"}), renderScript(PlayerPauseIntent{"Music"}),
          renderScript(PlayerGuardedPlayIntent{"Music", kTrack7, 1})}) {
        expectError(run(script), -600);
    }
    // Music's name is not Spotify's.
    FakePlayer spotify(session.address(), kSpotify);
    spotify.set(kTrack7, "Playing", 0);
    expectError(run(renderScript(PlayerPauseIntent{"Music"})), -600);
    EXPECT_EQ(spotify.status(), "Playing");

    FakePlayer music(session.address(), kRhythmbox);
    music.set(std::nullopt, "Stopped", 0);
    expectError(run(renderScript(PlayerStateIntent{"Music"})), -1728);
    expectError(run(renderScript(PlayerPauseIntent{"Music"})), -1728);
}

TEST_F(LinuxScriptHostTest, NoSessionBusMeansNoPlayerAndNoLocker) {
    LinuxScriptHost lonely(BusAddresses{session.deadAddress(), std::nullopt});
    expectError(execute(lonely, renderScript(PlayerStateIntent{"Music"}), [] { return 0; }), -600);
    expectError(execute(lonely, renderScript(LockKeystrokeIntent{}), [] { return 0; }), -600);
    EXPECT_EQ(lonely.permission("com.apple.Music", false), -600);
    EXPECT_EQ(lonely.permission("com.apple.systemevents", false), -600);
}

TEST_F(LinuxScriptHostTest, TheActiveProcedureEndsTheScriptBeforeThePlayerIsTouched) {
    FakePlayer music(session.address(), kRhythmbox);
    music.set(kTrack7, "Playing", 0);
    const auto outcome =
        execute(host, renderScript(PlayerPauseIntent{"Music"}), [] { return -128; });
    expectError(outcome, -128);
    EXPECT_EQ(music.pauses(), 0);

    // Giving up after the state was read: the pause is not sent.
    int calls = 0;
    const auto late = execute(host, renderScript(PlayerPauseIntent{"Music"}),
                              [&calls] { return ++calls >= 3 ? -1712 : 0; });
    expectError(late, -1712);
    EXPECT_EQ(music.pauses(), 0);
}

// A lock the locker took is an accepted request (a reply), so the engine sends no second one.
TEST_F(LinuxScriptHostTest, TheLockShortcutAndKeystrokeLockThroughTheScreenLocker) {
    FakeLocker locker(session.address(), "org.freedesktop.ScreenSaver",
                      "/org/freedesktop/ScreenSaver");
    expectText(run(renderScript(ShortcutRunIntent{"Sentrel Lock", std::nullopt})), "");
    EXPECT_EQ(locker.locks(), 1);
    expectText(run(renderScript(LockKeystrokeIntent{})), "");
    EXPECT_EQ(locker.locks(), 2);
}

TEST_F(LinuxScriptHostTest, ALockerThatRefusesGivesWayToTheNextThenToLogind) {
    FakeLocker refusing(session.address(), "org.freedesktop.ScreenSaver",
                        "/org/freedesktop/ScreenSaver", true);
    FakeLogind logind(system.address());
    expectText(run(renderScript(LockKeystrokeIntent{})), "");
    EXPECT_EQ(logind.lockedSessions(), std::vector<std::string>{"auto"});

    FakeLocker gnome(session.address(), "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver");
    expectText(run(renderScript(ShortcutRunIntent{"Sentrel Lock", std::nullopt})), "");
    EXPECT_EQ(gnome.locks(), 1);
    EXPECT_EQ(logind.lockedSessions().size(), 1U);
}

TEST_F(LinuxScriptHostTest, WithoutALockerTheLockFailsAsOnADesktopWithoutIt) {
    // The lock Shortcut runs as a missing Shortcut does; the keystroke has no one to go to.
    EXPECT_EQ(run(renderScript(ShortcutRunIntent{"Sentrel Lock", std::nullopt})).kind,
              Kind::noText);
    expectError(run(renderScript(LockKeystrokeIntent{})), -600);
    expectText(run(renderScript(ShortcutExistsIntent{"Sentrel Lock"})), "false");
}

TEST_F(LinuxScriptHostTest, WithoutShortcutsOnlyTheSessionsLockExists) {
    // A host without the user's Shortcuts.
    LinuxScriptHost bare{BusAddresses{session.address(), system.address()}};
    auto runBare = [&bare](const AutomationScript& script, int timeout = 5) {
        return execute(
            bare, script, [] { return 0; }, timeout);
    };
    FakeLocker locker(session.address(), "org.freedesktop.ScreenSaver",
                      "/org/freedesktop/ScreenSaver");
    // The lock Shortcut is the session's own lock, which can lock now.
    expectText(runBare(renderScript(ShortcutExistsIntent{"Sentrel Lock"})), "true");
    // A user's departure Shortcut runs as a missing one does, and locks nothing.
    EXPECT_EQ(runBare(renderScript(ShortcutRunIntent{"Away", 3}), 8).kind, Kind::noText);
    EXPECT_EQ(locker.locks(), 0);
}

TEST_F(LinuxScriptHostTest, ADepartureShortcutAnswersWithItsOutcome) {
    FakeLocker locker(session.address(), "org.freedesktop.ScreenSaver",
                      "/org/freedesktop/ScreenSaver");
    shortcut("Away Focus", "echo focused");
    shortcut("Broken", "exit 2");
    shortcut("Crash", "kill -SEGV $$");
    shortcut("Hang", "sleep 30");
    shortcut("Shared", "echo ran", 0770);
    struct Case {
        const char* name;
        Kind kind;
        std::string text;
        std::optional<std::int32_t> code;
    };
    for (const auto& each : {
             Case{"Away Focus", Kind::text, "focused", std::nullopt},
             // A failure names the Shortcut and how it ended, in the runtime's own words.
             Case{"Broken", Kind::error, "\"Broken\" exited with status 2.",
                  automationShortcutFailed},
             Case{"Crash", Kind::error, "\"Crash\" was ended by signal 11 (SIGSEGV).",
                  automationShortcutFailed},
             // Its own limit of 3 seconds inside a block of 1: the shorter one holds.
             Case{"Hang", Kind::error, "\"Hang\" ran longer than 1 s and was stopped.",
                  automationTimedOut},
             Case{"Shared", Kind::error, "", automationShortcutRefused},
             Case{"Missing", Kind::error, "", automationShortcutMissing},
             Case{".hidden", Kind::error, "", automationShortcutRefused},
         }) {
        SCOPED_TRACE(each.name);
        const auto outcome = run(renderScript(ShortcutRunIntent{each.name, 3}), 1);
        EXPECT_EQ(outcome.kind, each.kind);
        EXPECT_EQ(outcome.text, each.text);
        EXPECT_EQ(outcome.number, each.code);
    }
    // No departure Shortcut ever locks the screen.
    EXPECT_EQ(locker.locks(), 0);
}

TEST_F(LinuxScriptHostTest, TheUsersLockShortcutRunsInsteadOfTheSessionsLock) {
    FakeLocker locker(session.address(), "org.freedesktop.ScreenSaver",
                      "/org/freedesktop/ScreenSaver");
    const auto marker = shortcuts.path() / "locked";
    shortcut("Sentrel Lock", "touch '" + marker.string() + "'; echo locked");

    expectText(run(renderScript(ShortcutRunIntent{"Sentrel Lock", std::nullopt})), "locked");
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(locker.locks(), 0);

    // A failing script of the user's is a failed lock Shortcut, not a silent session lock.
    shortcut("Sentrel Lock", "exit 1");
    expectError(run(renderScript(ShortcutRunIntent{"Sentrel Lock", std::nullopt})),
                automationShortcutFailed);
    EXPECT_EQ(locker.locks(), 0);
}

TEST_F(LinuxScriptHostTest, TheLockShortcutExistsExactlyWhenRunningItCanLock) {
    // Nothing at all: no script and no locker.
    expectText(run(renderScript(ShortcutExistsIntent{"Sentrel Lock"})), "false");
    {
        // The session's own lock.
        FakeLocker locker(session.address(), "org.freedesktop.ScreenSaver",
                          "/org/freedesktop/ScreenSaver");
        expectText(run(renderScript(ShortcutExistsIntent{"Sentrel Lock"})), "true");
        // A script that would be refused does not lock, even with a locker there.
        shortcut("Sentrel Lock", "exit 0", 0777);
        expectText(run(renderScript(ShortcutExistsIntent{"Sentrel Lock"})), "false");
        expectError(run(renderScript(ShortcutRunIntent{"Sentrel Lock", std::nullopt})),
                    automationShortcutRefused);
        EXPECT_EQ(locker.locks(), 0);
    }
    // The user's own script, without any locker.
    ::chmod((shortcuts.path() / "Sentrel Lock").c_str(), 0700);
    expectText(run(renderScript(ShortcutExistsIntent{"Sentrel Lock"})), "true");
}

// A Shortcut the user's folder has runs there, the lock Shortcut included; its reply is the
// outcome.
TEST_F(LinuxScriptHostTest, TheShortcutsSeamRunsTheUsersShortcutsFirst) {
    struct Recorded : LinuxShortcuts {
        std::vector<std::pair<std::string, int>> runs;
        bool exists(const std::string& name) override { return name != "Missing"; }
        bool present(const std::string& name) override { return exists(name); }
        ScriptOutcome run(const std::string& name, int seconds,
                          const ScriptHost::ActiveProc&) override {
            runs.emplace_back(name, seconds);
            ScriptOutcome outcome;
            outcome.kind = Kind::text;
            outcome.text = "ran " + name;
            return outcome;
        }
    };
    auto recorded = std::make_shared<Recorded>();
    LinuxScriptHost withShortcuts(BusAddresses{session.address(), system.address()}, recorded);
    FakeLocker locker(session.address(), "org.freedesktop.ScreenSaver",
                      "/org/freedesktop/ScreenSaver");
    auto runOn = [&](const AutomationIntent& intent, int timeout) {
        return execute(
            withShortcuts, renderScript(intent), [] { return 0; }, timeout);
    };
    expectText(runOn(ShortcutRunIntent{"Away", 3}, 8), "ran Away");
    expectText(runOn(ShortcutRunIntent{"Sentrel Lock", std::nullopt}, 5), "ran Sentrel Lock");
    EXPECT_EQ(locker.locks(), 0);
    // A missing one is asked of the seam too, which says why it cannot run.
    expectText(runOn(ShortcutRunIntent{"Missing", 3}, 8), "ran Missing");
    expectText(runOn(ShortcutExistsIntent{"Sentrel Lock"}, 3), "true");
    EXPECT_EQ(recorded->runs, (std::vector<std::pair<std::string, int>>{
                                  {"Away", 3}, {"Sentrel Lock", 5}, {"Missing", 3}}));
}

constexpr const char* kChromium = "org.mpris.MediaPlayer2.chromium.instance4711";
constexpr const char* kBrave = "org.mpris.MediaPlayer2.brave.instance88";
constexpr const char* kFirefox = "org.mpris.MediaPlayer2.firefox.instance_1_12";
constexpr const char* kSession1 = "/org/chromium/MediaPlayer2/TrackList/Track1";

TEST_F(LinuxScriptHostTest, BrowserRolesFollowTheMprisName) {
    using Role = BrowserVocabulary::Kind;
    EXPECT_EQ(browserRoleOf(kFirefox), Role::safari);
    EXPECT_EQ(browserRoleOf(kChromium), Role::chrome);
    EXPECT_EQ(browserRoleOf(kBrave), Role::chrome);
    EXPECT_EQ(browserRoleOf("org.mpris.MediaPlayer2.chrome.instance5"), Role::chrome);
    EXPECT_EQ(browserRoleOf("org.mpris.MediaPlayer2.vivaldi.instance5"), Role::chrome);
    EXPECT_EQ(browserRoleOf(kRhythmbox), std::nullopt);
    EXPECT_EQ(browserRoleOf("org.mpris.MediaPlayer2.chromiumfake"), std::nullopt);
    EXPECT_EQ(browserRoleOf("org.example.chromium.instance1"), std::nullopt);
}

// The host reports the players of the browser's role, with their states, and pauses and plays
// what the core (BrowserPlayerControl, tested in tests/core/watch) tells it: here the playing
// Chromium player, and neither the paused Brave one nor Firefox of the other role.
TEST_F(LinuxScriptHostTest, ABrowserPausePausesEveryPlayingPlayerOfItsRole) {
    FakePlayer chromium(session.address(), kChromium);
    FakePlayer brave(session.address(), kBrave);
    FakePlayer firefox(session.address(), kFirefox);
    chromium.set(kSession1, "Playing", 12'000'000);
    brave.set(kSession1, "Paused", 3'000'000);
    firefox.set("/org/mpris/MediaPlayer2/firefox", "Playing", 0);
    using Browser = BrowserVocabulary::Kind;

    expectText(run(renderScript(TabJavaScriptCheckIntent{Browser::chrome})), "2");
    expectText(run(renderScript(TabIdentifyIntent{Browser::chrome})), "1|1");
    expectText(run(renderScript(TabPauseIntent{Browser::chrome, "tok", 1, 1})), "1|1");
    EXPECT_EQ(chromium.status(), "Paused");
    EXPECT_EQ(brave.pauses(), 0);
    EXPECT_EQ(firefox.status(), "Playing");
    expectText(run(renderScript(TabPauseCheckIntent{Browser::chrome, "tok", 1, 1})), "true");
    expectText(run(renderScript(TabPauseCheckIntent{Browser::chrome, "other", 1, 1})), "false");

    // Nothing of the role plays: nothing to pause, and no record.
    expectText(run(renderScript(TabPauseIntent{Browser::chrome, "tok2", 1, 1})), "");
    expectText(run(renderScript(TabPauseCheckIntent{Browser::chrome, "tok2", 1, 1})), "false");

    expectText(run(renderScript(TabResumeIntent{Browser::chrome, "tok", 1, 1, 0, ""})), "done");
    EXPECT_EQ(chromium.status(), "Playing");
    EXPECT_EQ(brave.plays(), 0);
    // A record is resumed once.
    expectText(run(renderScript(TabResumeIntent{Browser::chrome, "tok", 1, 1, 0, ""})), "missing");
}

TEST_F(LinuxScriptHostTest, TwoChromiumProcessesBothPlayingArePausedAndResumed) {
    using Browser = BrowserVocabulary::Kind;
    FakePlayer first(session.address(), "org.mpris.MediaPlayer2.chromium.instance100");
    FakePlayer second(session.address(), "org.mpris.MediaPlayer2.chromium.instance200");
    first.set(kSession1, "Playing", 5'250'000);
    second.set(kSession1, "Playing", 8'750'000);
    expectText(run(renderScript(TabPauseIntent{Browser::chrome, "tok", 1, 1})), "1|1");
    EXPECT_EQ(first.status(), "Paused");
    EXPECT_EQ(second.status(), "Paused");
    expectText(run(renderScript(TabResumeIntent{Browser::chrome, "tok", 1, 1, 0, ""})), "done");
    EXPECT_EQ(first.status(), "Playing");
    EXPECT_EQ(second.status(), "Playing");
}

TEST_F(LinuxScriptHostTest, WithoutAPublishedPlayerTheBrowserCheckSaysSo) {
    using Browser = BrowserVocabulary::Kind;
    FakePlayer chromium(session.address(), kChromium);
    expectText(run(renderScript(TabJavaScriptCheckIntent{Browser::chrome})), "2");
    expectText(run(renderScript(TabJavaScriptCheckIntent{Browser::safari})), "0");
}

// Each MPRIS fact the resume guard looks at reaches it as it is: the owning connection (a
// restarted browser is another), PlaybackStatus, the trackid and Position in microseconds. The
// guard's own cases are tested in the core; these rows check the translation of each fact.
TEST_F(LinuxScriptHostTest, ABrowserResumePlaysOnlyWhatStayedAsItWasPaused) {
    using Browser = BrowserVocabulary::Kind;
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<FakePlayer>&)> meanwhile;
        const char* reply;
        bool plays;
    };
    const std::vector<Case> cases = {
        {"untouched", [](auto&) {}, "done", true},
        {"moved 0.3 s", [](auto& p) { p->set(kSession1, "Paused", 20'300'000); }, "done", true},
        {"moved a second", [](auto& p) { p->set(kSession1, "Paused", 21'000'000); }, "missing",
         false},
        {"another media session",
         [](auto& p) {
             p->set("/org/chromium/MediaPlayer2/TrackList/Track2", "Paused", 20'000'000);
         },
         "missing", false},
        {"playing again", [](auto& p) { p->set(kSession1, "Playing", 20'000'000); }, "missing",
         false},
        {"restarted browser",
         [this](auto& p) {
             p.reset();
             p = std::make_unique<FakePlayer>(session.address(), kChromium);
             p->set(kSession1, "Paused", 20'000'000);
         },
         "missing", false},
        {"closed browser", [](auto& p) { p.reset(); }, "missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chromium = std::make_unique<FakePlayer>(session.address(), kChromium);
        chromium->set(kSession1, "Playing", 20'000'000);
        expectText(run(renderScript(TabPauseIntent{Browser::chrome, "tok", 1, 1})), "1|1");
        c.meanwhile(chromium);
        const int playsBefore = chromium ? chromium->plays() : 0;
        expectText(run(renderScript(TabResumeIntent{Browser::chrome, "tok", 1, 1, 0, ""})),
                   c.reply);
        if (chromium) {
            EXPECT_EQ(chromium->plays() - playsBefore, c.plays ? 1 : 0);
        }
    }
}

constexpr const char* kMedia = "/org/mpris/MediaPlayer2/firefox";

// Firefox answers Pause at once and stops a moment later: read right after the call it still
// plays, at a whole-second estimate, and it settles 1-2 s lower. The host reads the pause back
// until it shows and hands the core the settled reading and the time it took; from these the
// core allows this player, which reports whole seconds, a whole second plus that time, and no
// more.
TEST_F(LinuxScriptHostTest, AFirefoxThatSettlesAfterItsPauseIsResumedWhereItStopped) {
    using Browser = BrowserVocabulary::Kind;
    struct Case {
        const char* name;
        std::function<void(FakePlayer&)> meanwhile;
        const char* reply;
    };
    const std::vector<Case> cases = {
        {"untouched", [](auto&) {}, "done"},
        {"reports a second more on return", [](auto& p) { p.set(kMedia, "Paused", 13'000'000); },
         "done"},
        {"moved three seconds", [](auto& p) { p.set(kMedia, "Paused", 15'000'000); }, "missing"},
        {"playing again", [](auto& p) { p.set(kMedia, "Playing", 12'000'000); }, "missing"},
        {"other media",
         [](auto& p) { p.set("/org/mpris/MediaPlayer2/firefox2", "Paused", 12'000'000); },
         "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlayer firefox(session.address(), kFirefox);
        firefox.set(kMedia, "Playing", 14'000'000);
        firefox.settlePausesAfter(std::chrono::milliseconds(300), 12'000'000);
        expectText(run(renderScript(TabPauseIntent{Browser::safari, "tok", 1, 1})), "1|1");
        // The answer came once the pause had shown.
        EXPECT_EQ(firefox.status(), "Paused");
        c.meanwhile(firefox);
        expectText(run(renderScript(TabResumeIntent{Browser::safari, "tok", 1, 1, 0, ""})),
                   c.reply);
        EXPECT_EQ(firefox.plays(), std::string(c.reply) == "done" ? 1 : 0);
    }
}

// The lane may give up on a pause while the browser is still settling into it: what was paused
// is kept all the same, so the check that follows finds it and the return resumes it.
TEST_F(LinuxScriptHostTest, ABrowserPauseCutShortWhileSettlingIsStillKept) {
    using Browser = BrowserVocabulary::Kind;
    FakePlayer firefox(session.address(), kFirefox);
    firefox.set(kMedia, "Playing", 14'000'000);
    firefox.settlePausesAfter(std::chrono::milliseconds(300), 12'000'000);
    int polls = 0;
    // Asked before the script, before the player, before its Pause, then while it settles.
    expectError(execute(host, renderScript(TabPauseIntent{Browser::safari, "tok", 1, 1}),
                        [&polls] { return ++polls >= 4 ? -1712 : 0; }),
                -1712);
    EXPECT_EQ(firefox.pauses(), 1);
    EXPECT_TRUE(platform_testing::eventually([&] { return firefox.status() == "Paused"; }));
    expectText(run(renderScript(TabPauseCheckIntent{Browser::safari, "tok", 1, 1})), "true");
    expectText(run(renderScript(TabResumeIntent{Browser::safari, "tok", 1, 1, 0, ""})), "done");
    EXPECT_EQ(firefox.status(), "Playing");
}

// The lanes log the abort hook's line on this notice, so it must come while the script runs,
// not when it returns: a Shortcut that never ends would otherwise leave no line at all.
TEST_F(LinuxScriptHostTest, TheStartIsToldOnceBeforeTheScriptWaitsAndNeverForARefusedOne) {
    shortcut("Hang", "sleep 30");
    int starts = 0;
    std::vector<int> startsSeenByEachPoll;
    const auto outcome = execute(
        host, renderScript(ShortcutRunIntent{"Hang", 30}),
        [&] {
            // Asked before and while the Shortcut runs: told by then every time; ends it at
            // the fourth time.
            startsSeenByEachPoll.push_back(starts);
            return startsSeenByEachPoll.size() >= 4 ? -128 : 0;
        },
        30, [&starts] { ++starts; });
    expectError(outcome, -128);
    EXPECT_EQ(startsSeenByEachPoll, std::vector<int>(4, 1));
    EXPECT_EQ(starts, 1);

    starts = 0;
    expectError(execute(
                    host, AutomationScript("tell application \"Music\" to pause"), [] { return 0; },
                    5, [&starts] { ++starts; }),
                -1708);
    EXPECT_EQ(starts, 0);
}

TEST_F(LinuxScriptHostTest, AnyOtherTextIsNotHandled) {
    FakePlayer music(session.address(), kRhythmbox);
    music.set(kTrack7, "Playing", 0);
    // Texts without an intent, even one of the system's own, are never run.
    for (const std::string& text : {std::string("tell application \"Music\" to pause"),
                                    std::string("do shell script \"rm -rf ~\""),
                                    renderScript(PlayerPauseIntent{"Music"}).text, std::string()}) {
        SCOPED_TRACE(text);
        expectError(run(AutomationScript(text)), -1708);
    }
    EXPECT_EQ(music.pauses(), 0);
}

TEST_F(LinuxScriptHostTest, PermissionFollowsWhatIsOnTheBus) {
    std::vector<std::string> processes = {"bash", "chromium-fake"};
    host.setProcessNames([&processes] { return processes; });
    auto statuses = [this] {
        std::map<std::string, std::int32_t> result;
        for (const auto target : kPermissionProbeTargets) {
            result[std::string(target)] = host.permission(target, false);
            EXPECT_EQ(host.permission(target, true), result[std::string(target)]) << target;
        }
        return result;
    };
    using Statuses = std::map<std::string, std::int32_t>;
    EXPECT_EQ(statuses(), (Statuses{{"com.apple.Music", -600},
                                    {"com.spotify.client", -600},
                                    {"com.apple.Safari", -600},
                                    {"com.google.Chrome", -600},
                                    {"com.apple.systemevents", -600},
                                    {"com.apple.shortcuts.events", -600}}));

    // Firefox runs without media (so without a player); Chromium publishes its player.
    processes.push_back("firefox-esr");
    FakePlayer music(session.address(), kRhythmbox);
    FakePlayer chromium(session.address(), "org.mpris.MediaPlayer2.chromium.instance12");
    FakeLocker locker(session.address(), "org.freedesktop.ScreenSaver",
                      "/org/freedesktop/ScreenSaver");
    EXPECT_EQ(statuses(), (Statuses{{"com.apple.Music", 0},
                                    {"com.spotify.client", -600},
                                    {"com.apple.Safari", 0},
                                    {"com.google.Chrome", 0},
                                    {"com.apple.systemevents", 0},
                                    {"com.apple.shortcuts.events", 0}}));
    EXPECT_EQ(host.permission("org.example.Other", false), -600);
}

TEST_F(LinuxScriptHostTest, LogindAloneCountsAsALocker) {
    FakeLogind logind(system.address());
    EXPECT_EQ(host.permission("com.apple.systemevents", false), 0);
    EXPECT_EQ(host.permission("com.apple.shortcuts.events", true), 0);
}

using Reply = std::optional<std::string>;

// The real lanes with the Linux bridge: what every caller of a script sees on Linux.
class LinuxScriptHostLanesTest : public LinuxScriptHostTest {
protected:
    VirtualScheduler scheduler;
    sim::FixedSystemInfo systemInfo;
    DiagnosticBuffer diagnostics{systemInfo};
    sim::RecordingLogSink log;
    NotificationCenter notifications;
    sim::RecordingUserNotifier notifier;
    AutomationLanes lanes{AutomationServices{scheduler, host, diagnostics, log, notifications,
                                             notifier, scheduler.mainShared(),
                                             scheduler.makeExecutor("background"), scheduler}};

    ~LinuxScriptHostLanesTest() override {
        lanes.shutdown();
        scheduler.runUntilIdle();
    }

    static Async<Reply> runScript(AutomationLanes* lanes, AutomationScript source,
                                  std::shared_ptr<AutomationCancellation> token) {
        co_return co_await lanes->run(std::move(source), 5, std::move(token),
                                      AutomationPriority::setup, DiagnosticBuffer::Lane::playback);
    }

    Reply runOnLane(const AutomationScript& source,
                    const std::shared_ptr<AutomationCancellation>& token) {
        auto task = Task<Reply>::start(scheduler.mainShared(), runScript(&lanes, source, token));
        scheduler.runUntilIdle();
        EXPECT_TRUE(task.isFinished());
        return task.isFinished() ? *task.result() : Reply{};
    }
};

TEST_F(LinuxScriptHostLanesTest, PauseAndResumeThroughTheLanes) {
    FakePlayer music(session.address(), kRhythmbox);
    music.set(kTrack7, "Playing", 3'000'000);
    auto token = std::make_shared<AutomationCancellation>(scheduler);
    EXPECT_EQ(runOnLane(renderScript(PlayerPauseIntent{"Music"}), token),
              std::string(kTrack7) + "|3.0");
    EXPECT_EQ(runOnLane(renderScript(PlayerGuardedPlayIntent{"Music", kTrack7, 3}), token), "ok");
    EXPECT_EQ(music.status(), "Playing");

    // A player that is gone fails with "not running" and its message.
    auto missing = std::make_shared<AutomationCancellation>(scheduler);
    EXPECT_EQ(runOnLane(renderScript(PlayerStateIntent{"Spotify"}), missing), std::nullopt);
    EXPECT_EQ(missing->code(), -600);
}

TEST_F(LinuxScriptHostLanesTest, AShortcutsFailureReachesItsCallerAsItsCode) {
    shortcut("Away Focus", "echo focused");
    shortcut("Broken", "exit 2");
    shortcut("Shared", "echo ran", 0757);
    auto token = std::make_shared<AutomationCancellation>(scheduler);
    EXPECT_EQ(runOnLane(renderScript(ShortcutRunIntent{"Away Focus", 3}), token), "focused");
    EXPECT_EQ(token->code(), std::nullopt);
    EXPECT_EQ(runOnLane(renderScript(ShortcutRunIntent{"Broken", 3}), token), std::nullopt);
    EXPECT_EQ(token->code(), automationShortcutFailed);
    EXPECT_EQ(runOnLane(renderScript(ShortcutRunIntent{"Shared", 3}), token), std::nullopt);
    EXPECT_EQ(token->code(), automationShortcutRefused);
}

TEST_F(LinuxScriptHostLanesTest, PermissionProbesAnswerWhatIsOnTheBus) {
    FakePlayer spotify(session.address(), kSpotify);
    host.setProcessNames([] { return std::vector<std::string>{"chrome", "firefox"}; });
    for (const auto target : kPermissionProbeTargets) {
        SCOPED_TRACE(target);
        auto token = std::make_shared<AutomationCancellation>(scheduler);
        const std::string probe =
            std::string(kPermissionProbePrefix) + "ask|" + std::string(target);
        const bool reachable = target == "com.spotify.client" || target == "com.apple.Safari" ||
                               target == "com.google.Chrome";
        EXPECT_EQ(runOnLane(probe, token), reachable ? "0" : "-600");
    }
}

}  // namespace
}  // namespace sentrel::linux_platform
