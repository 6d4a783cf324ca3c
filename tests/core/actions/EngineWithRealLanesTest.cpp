// The action engine end to end in virtual time: real automation lanes, the real playback
// controller and the simulated desktop. Each test checks the status texts and what the
// simulated applications did, nothing of the engine's inner state.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/actions/PlayerScripts.hpp"
#include "core/actions/RealLanesWorld.hpp"

namespace sentrel::test {
namespace {

constexpr const char* kConfirmed = "macOS confirmed the screen lock.";
const std::string kMusicState = playerStateScript("Music");
const std::string kMusicPause = playerPauseScript("Music");
const std::string kLockShortcut{ActionScripts::lockShortcut};
const std::string kKeyboardLock{ActionScripts::keyboardLock};

// Watch and Shield with every extra on: the webhook leaves inside the departure handler, before
// anything else; the screenshot is taken first; the pause scripts run on the playback lane while
// the lock Shortcut runs on the lock lane; the departure Shortcut starts only once the lock
// request has finished.
TEST(EngineWithRealLanesTest, DepartureRunsScreenshotThenPauseBesideTheLockThenTheShortcut) {
    RealLanesWorld w;
    w.musicWithWatchAndShield();
    w.settings->screenshotOnDeparture = true;
    w.settings->webhookEnabled = true;
    w.settings->webhookURL = std::string("https://hooks.example.com/away");
    w.settings->dndShortcutEnabled = true;
    w.settings->dndShortcutName = std::string("Focus");
    w.shortcuts.addShortcut("Focus", sim::SimShortcut::answering("Focus on", Seconds{0.5}));
    w.capturer.captureLatency = Seconds{0.3};
    w.apps.music.setReplyLatency(Seconds{0.4});

    w.scheduler.main().post([&w] {
        w.engine->handleDeparture();
        // Handed to the HTTP client before the handler returned.
        EXPECT_EQ(w.events(), std::vector<std::string>{"0.0 webhook"});
        EXPECT_TRUE(w.desktop.records().empty());
    });
    w.advanceTo(10.0);

    EXPECT_EQ(w.events(), (std::vector<std::string>{"0.0 webhook", "0.0 screenshot"}));
    ASSERT_EQ(w.http.requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(*w.http.requests()[0].body)["mode"], "both");
    EXPECT_EQ(w.files.files.size(), 1u);

    // The capture took 0.3 s; then both lanes start at once.
    const auto state = w.spans(kMusicState);
    const auto pause = w.spans(kMusicPause);
    const auto lock = w.spans(kLockShortcut);
    const auto focus = w.spans(ActionScripts::departureShortcut("Focus"));
    ASSERT_EQ(state.size(), 1u);
    ASSERT_EQ(pause.size(), 1u);
    ASSERT_EQ(lock.size(), 1u);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_DOUBLE_EQ(state[0].start, 0.3);
    EXPECT_DOUBLE_EQ(lock[0].start, 0.3);
    EXPECT_DOUBLE_EQ(pause[0].start, 0.7);
    EXPECT_DOUBLE_EQ(pause[0].end, 1.1);
    EXPECT_DOUBLE_EQ(lock[0].end, 1.3);  // the pause ran inside the lock Shortcut's run
    EXPECT_GE(focus[0].start, lock[0].end);
    EXPECT_DOUBLE_EQ(focus[0].start, 1.3);
    EXPECT_EQ(w.shortcuts.runNames(), (std::vector<std::string>{"Sentrel Lock", "Focus"}));

    EXPECT_EQ(w.apps.music.state(), "paused");
    EXPECT_DOUBLE_EQ(w.apps.music.position(), 40.0 + 1.1);
    EXPECT_EQ(w.lockTimes(), std::vector<double>{0.8});
    EXPECT_TRUE(w.sessionLocked());
    EXPECT_EQ(w.status(), kConfirmed);
    EXPECT_EQ(w.systemEvents.lockKeystrokes(), 0);
}

// What Watch paused, seen from the application: set up playing, then asked whether it plays.
struct Media {
    const char* name;
    std::function<void(RealLanesWorld&)> startPlaying;
    std::function<bool(RealLanesWorld&)> isPlaying;
    // The resume scripts the desktop answered.
    std::function<std::vector<RealLanesWorld::Span>(RealLanesWorld&)> resumes;
};

std::vector<Media> media() {
    return {
        {"Music track", [](RealLanesWorld& w) { w.musicWithWatchAndShield("4711"); },
         [](RealLanesWorld& w) {
             return w.apps.music.state() == "playing" && w.apps.music.trackID() == "4711";
         },
         [](RealLanesWorld& w) { return w.spansOf<PlayerGuardedPlayIntent>(); }},
        {"Safari tab",
         [](RealLanesWorld& w) {
             w.musicWithWatchAndShield();
             w.apps.music.userPause();
             w.desktop.setFrontmostApplication(std::string(ActionScripts::safariBundleID));
             w.apps.safari.openWindow(7);
             const auto tab = w.apps.safari.openTab(7, "https://video.example/watch?v=1", 3);
             sim::SimMediaElement video;
             video.src = "https://video.example/v1.mp4";
             video.playing = true;
             video.time = 30;
             w.apps.safari.addMedia(tab, video);
         },
         [](RealLanesWorld& w) { return !w.apps.safari.media(3, 0).paused; },
         [](RealLanesWorld& w) { return w.spansOf<TabResumeIntent>(); }},
    };
}

// The user comes back to a locked screen: nothing is resumed behind the lock; once the screen
// unlocks, the very media that was paused plays again within a second.
TEST(EngineWithRealLanesTest, AReturnResumesTheSameMediaOnlyAfterTheScreenUnlocks) {
    for (const Media& m : media()) {
        SCOPED_TRACE(m.name);
        RealLanesWorld w;
        m.startPlaying(w);
        w.departAt(0.0);
        w.advanceTo(5.0);
        EXPECT_FALSE(m.isPlaying(w));
        EXPECT_TRUE(w.sessionLocked());
        EXPECT_EQ(w.status(), kConfirmed);

        w.returnAt(10.0);
        EXPECT_EQ(w.status(), "");  // the lock status goes with the return
        w.advanceTo(20.0);
        EXPECT_FALSE(m.isPlaying(w));
        EXPECT_TRUE(m.resumes(w).empty());

        w.session.setLocked(false);
        w.advanceTo(25.0);
        EXPECT_TRUE(m.isPlaying(w));
        const auto resumes = m.resumes(w);
        ASSERT_FALSE(resumes.empty());
        EXPECT_GE(resumes.front().start, 20.0);
        EXPECT_LE(resumes.front().start, 21.0);
        EXPECT_EQ(w.status(), "");
        EXPECT_EQ(w.lockTimes(), std::vector<double>{0.5});
    }
}

// The user is back while Music is being paused and the lock Shortcut still runs: the Shortcut is
// stopped before it locks, no departure Shortcut runs, and the resume waits for the cancelled
// departure to end, so it finds the track that pause left and plays it again.
TEST(EngineWithRealLanesTest, AReturnDuringADepartureStopsItAndResumesAfterIt) {
    RealLanesWorld w;
    w.musicWithWatchAndShield();
    w.settings->dndShortcutEnabled = true;
    w.settings->dndShortcutName = std::string("Focus");
    w.shortcuts.addShortcut("Focus", sim::SimShortcut::answering("Focus on"));
    auto slowLock = sim::SimShortcut::lockScreen();
    slowLock.locksSessionAfter = Seconds{3.0};
    slowLock.runTime = Seconds{4.0};
    w.shortcuts.addShortcut("Sentrel Lock", slowLock);
    w.apps.music.setReplyLatency(Seconds{1.0});

    w.departAt(0.0);
    w.returnAt(1.5);  // the state script has answered, the pause script runs until 2.0
    w.advanceTo(10.0);

    const auto pause = w.spans(kMusicPause);
    const auto played = w.spansOf<PlayerGuardedPlayIntent>();
    ASSERT_EQ(pause.size(), 1u);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_DOUBLE_EQ(pause[0].end, 2.0);
    EXPECT_GE(played[0].start, pause[0].end);
    EXPECT_EQ(w.apps.music.state(), "playing");
    EXPECT_EQ(w.apps.music.trackID(), "4711");
    EXPECT_EQ(w.apps.music.scriptedPlays(), 1);

    const auto runs = w.shortcuts.runs();
    ASSERT_EQ(runs.size(), 1u);  // the lock Shortcut only
    EXPECT_EQ(runs[0].name, "Sentrel Lock");
    ASSERT_TRUE(runs[0].end);
    EXPECT_DOUBLE_EQ(secondsBetween(w.origin, *runs[0].end), 1.5);
    EXPECT_TRUE(w.lockTimes().empty());
    EXPECT_FALSE(w.sessionLocked());
    EXPECT_EQ(w.status(), "");
    // Cleared by the departure, then the lock and resume keys removed: never a word.
    EXPECT_EQ(w.statusChanges(), std::vector<std::string>{""});
}

// The departure Shortcut's outcome: a reply says nothing, a failure shows its number's sentence,
// a Shortcut that is not there shows the fallback.
TEST(EngineWithRealLanesTest, TheDepartureShortcutReportsOnlyWhatWentWrong) {
    struct Case {
        const char* name;
        std::optional<sim::SimShortcut> focus;
        std::string status;
    };
    const std::vector<Case> cases{
        {"answers", sim::SimShortcut::answering("Focus on"), kConfirmed},
        {"fails", sim::SimShortcut::failing(1),
         std::string(kConfirmed) +
             " Shortcuts permission check failed (1). Check Automation in System Settings, "
             "then retry."},
        {"missing", std::nullopt, std::string(kConfirmed) + " Shortcut did not complete."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealLanesWorld w;
        w.musicWithWatchAndShield();
        w.settings->dndShortcutEnabled = true;
        w.settings->dndShortcutName = std::string("Focus");
        if (c.focus)
            w.shortcuts.addShortcut("Focus", *c.focus);
        w.departAt(0.0);
        w.advanceTo(10.0);
        EXPECT_EQ(w.shortcuts.runNames(), (std::vector<std::string>{"Sentrel Lock", "Focus"}));
        EXPECT_EQ(w.status(), c.status);
    }
}

// Monitoring stops while the resume waits for the screen to unlock. Sleep keeps what was paused
// and lets the waiting resume go on; any other stop drops it, and the track stays paused.
TEST(EngineWithRealLanesTest, SleepKeepsThePausedMediaAndAStopDropsIt) {
    for (const bool keepingPausedMedia : {true, false}) {
        SCOPED_TRACE(keepingPausedMedia ? "sleep" : "stop");
        RealLanesWorld w;
        w.musicWithWatchAndShield();
        w.departAt(0.0);
        w.returnAt(10.0);
        w.at(12.0,
             [&w, keepingPausedMedia] { w.engine->cancelPendingActions(keepingPausedMedia); });
        w.advanceTo(20.0);
        w.session.setLocked(false);
        w.advanceTo(30.0);

        EXPECT_EQ(w.apps.music.state(), keepingPausedMedia ? "playing" : "paused");
        EXPECT_EQ(w.apps.music.scriptedPlays(), keepingPausedMedia ? 1 : 0);
        // Nothing at all was asked of Music after the stop.
        EXPECT_EQ(w.spans(kMusicState).size(), keepingPausedMedia ? 2u : 1u);
        EXPECT_EQ(w.status(), "");
    }
}

// A per-app rule for the front application overrides the global switches: `disabled` does
// nothing at all (no script, no webhook, no status), `shieldMode` locks without touching Music.
TEST(EngineWithRealLanesTest, APerAppRuleForTheFrontApplicationDecidesTheActions) {
    struct Case {
        AppRuleMode rule;
        bool locks;
        std::vector<std::string> statuses;
    };
    for (const Case& c : {Case{AppRuleMode::disabled, false, {}},
                          Case{AppRuleMode::shieldMode, true, {"", kConfirmed}}}) {
        SCOPED_TRACE(std::string(rawValue(c.rule)));
        RealLanesWorld w;
        w.musicWithWatchAndShield();
        w.settings->shieldModeEnabled = false;
        w.settings->webhookEnabled = true;
        w.settings->webhookURL = std::string("https://hooks.example.com/away");
        w.settings->appRules = AppRules{{std::string(ActionScripts::musicBundleID), c.rule}};
        w.departAt(0.0);
        w.advanceTo(10.0);

        EXPECT_EQ(w.apps.music.state(), "playing");
        EXPECT_EQ(w.sessionLocked(), c.locks);
        EXPECT_EQ(w.desktop.records().size(), c.locks ? 1u : 0u);
        EXPECT_EQ(w.http.requests().size(), c.locks ? 1u : 0u);
        EXPECT_EQ(w.statusChanges(), c.statuses);
    }
}

// The lock Shortcut never comes back. The caller gets its time-out at 6 s, the keyboard backup
// queues behind the stuck script, and at 8 s the lane is declared stalled: the request fails
// with the stall sentence, the status line and a user notification say so, and a departure
// while the lane is stuck fails at once. When the script finally returns, the lane is back and
// the next departure locks again.
TEST(EngineWithRealLanesTest, AStalledLockLaneIsReportedAndRecovers) {
    RealLanesWorld w;
    w.musicWithWatchAndShield();
    w.settings->watchModeEnabled = false;
    w.shortcuts.addShortcut("Sentrel Lock", sim::SimShortcut::hanging());
    const std::string stalled =
        "Shield cannot lock: automation stalled. Wait for recovery or relaunch Sentrel.";
    const std::string lockFailed = stalled + " Lock manually with Control-Command-Q.";

    w.departAt(0.0);
    w.advanceTo(7.9);
    EXPECT_EQ(w.status(), "");
    EXPECT_EQ(w.spans(kKeyboardLock).size(), 0u);  // queued behind the stuck Shortcut
    w.advanceTo(8.0);
    EXPECT_EQ(w.status(), stalled + " " + lockFailed);
    EXPECT_EQ(w.notifier.delivered(),
              (std::vector<sim::RecordingUserNotifier::Delivered>{
                  {"SentrelAutomationStalled-lock", "Sentrel automation stalled",
                   "Shield cannot lock until automation recovers. Lock manually."}}));

    w.departAt(12.0);
    w.advanceTo(13.0);
    EXPECT_EQ(w.status(), stalled + " " + lockFailed);
    EXPECT_EQ(w.spans(kLockShortcut).size(), 0u);  // the first run is still stuck

    w.shortcuts.releaseHungRuns();
    w.advanceTo(20.0);
    EXPECT_EQ(w.status(), lockFailed +
                              " Shield automation recovered. Test while present before relying "
                              "on it.");

    w.shortcuts.addShortcut("Sentrel Lock", sim::SimShortcut::lockScreen());
    w.departAt(30.0);
    w.advanceTo(35.0);
    EXPECT_EQ(w.status(), kConfirmed);
    EXPECT_TRUE(w.sessionLocked());
    EXPECT_EQ(w.systemEvents.lockKeystrokes(), 0);
    const auto events = w.diagnostics.events();
    ASSERT_FALSE(events.empty());
    for (const auto& event : events)
        EXPECT_EQ(event.lane, DiagnosticBuffer::Lane::lock);
}

// Without the lock Shortcut the keyboard backup locks the screen when the process may type keys;
// without that trust the user is told to lock by hand.
TEST(EngineWithRealLanesTest, AMissingLockShortcutFallsBackToTheKeystroke) {
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        RealLanesWorld w;
        w.musicWithWatchAndShield();
        w.settings->watchModeEnabled = false;
        w.shortcuts.removeShortcut("Sentrel Lock");
        w.privacy.trusted = trusted;
        w.departAt(0.0);
        w.advanceTo(10.0);

        EXPECT_EQ(w.shortcuts.runNames(), std::vector<std::string>{"Sentrel Lock"});
        EXPECT_TRUE(w.logged("Sentrel lock result code=0 notification=0 sessionLocked=0"));
        EXPECT_EQ(w.sessionLocked(), trusted);
        EXPECT_EQ(w.systemEvents.lockKeystrokes(), trusted ? 1 : 0);
        if (trusted) {
            const auto opens = w.desktop.opens();
            ASSERT_EQ(opens.size(), 1u);
            EXPECT_EQ(opens[0].bundleID, "com.apple.systemevents");
            EXPECT_FALSE(opens[0].activates);
            EXPECT_EQ(w.status(), kConfirmed);
        } else {
            EXPECT_TRUE(w.desktop.opens().empty());
            EXPECT_EQ(w.status(),
                      "Sentrel Lock was not found or did not complete. Keyboard backup is off. "
                      "Lock manually with Control-Command-Q.");
        }
    }
}

// Shortcuts Events is not running at first: the lock Shortcut gets -600, the application is
// started in the background and the Shortcut runs once more, locking the screen.
TEST(EngineWithRealLanesTest, TheLockShortcutStartsShortcutsEventsInTheBackground) {
    RealLanesWorld w;
    w.musicWithWatchAndShield();
    w.settings->watchModeEnabled = false;
    w.shortcuts.setRunning(false);
    w.departAt(0.0);
    w.advanceTo(10.0);

    const auto lock = w.spans(kLockShortcut);
    ASSERT_EQ(lock.size(), 2u);
    EXPECT_EQ(lock[0].outcome.number, -600);
    EXPECT_EQ(lock[1].outcome.kind, ScriptOutcome::Kind::noText);
    const auto opens = w.desktop.opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].bundleID, "com.apple.shortcuts.events");
    EXPECT_FALSE(opens[0].activates);
    // The screen locker's notice came before the Shortcut's reply.
    EXPECT_TRUE(w.logged("Sentrel lock result code=0 notification=1 sessionLocked=1"));
    EXPECT_EQ(w.status(), kConfirmed);
    EXPECT_TRUE(w.sessionLocked());
}

// The permission check probes the running players and browsers and the two scripting helpers
// (started in the background first), checks the lock Shortcut and the front browser tab, and
// reports in one text.
TEST(EngineWithRealLanesTest, ThePermissionCheckReportsWhatTheDesktopAllows) {
    struct Case {
        const char* name;
        std::function<void(RealLanesWorld&)> setUp;
        std::vector<std::string> opened;
        std::string text;
    };
    const std::vector<Case> cases{
        {"Music denied, everything else in place",
         [](RealLanesWorld& w) {
             w.apps.music.setAutomationStatus(-1743);
             w.apps.safari.openWindow(1);
             w.apps.safari.openTab(1, "https://video.example/");
         },
         {"com.apple.shortcuts.events", "com.apple.systemevents"},
         "Music Automation is denied. Enable Sentrel under Automation in System Settings. macOS "
         "will not repeat a denied prompt. Sentrel Lock shortcut found. Test Shield once while "
         "you're at your Mac."},
        {"not trusted, no lock Shortcut, Safari without a window",
         [](RealLanesWorld& w) {
             w.privacy.trusted = false;
             w.apps.music.setRunning(false);
             w.shortcuts.removeShortcut("Sentrel Lock");
         },
         {"com.apple.shortcuts.events"},
         "Keyboard lock backup is off. Shield will try the Sentrel Lock shortcut first. Sentrel "
         "Lock was not found. Create it with one Lock Screen action. Safari front window is not "
         "an accessible document (-1719). Select a normal media tab and retry."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealLanesWorld w;
        w.musicWithWatchAndShield();
        w.shortcuts.setRunning(false);
        w.apps.spotify.setRunning(false);
        w.apps.chrome.setRunning(false);
        c.setUp(w);
        w.at(0.0, [&w] { w.engine->checkAutomationPermissions(); });
        w.advanceTo(30.0);

        EXPECT_EQ(w.statuses,
                  (std::vector<std::string>{
                      "Checking Automation access. Respond to any macOS prompts.", c.text}));
        std::vector<std::string> opened;
        for (const auto& open : w.desktop.opens()) {
            opened.push_back(open.bundleID);
            EXPECT_FALSE(open.activates);
        }
        EXPECT_EQ(opened, c.opened);
        EXPECT_FALSE(w.sessionLocked());
    }
}

}  // namespace
}  // namespace sentrel::test
