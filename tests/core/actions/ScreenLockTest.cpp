// Shield's lock request: the lock Shortcut, the keyboard backup, confirmation and its texts.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/actions/EngineWorld.hpp"

namespace sentrel::test {
namespace {

// Whole status lines the tests compare exactly: kRequested is shown once a lock request is
// accepted, and kConfirmed and kNotConfirmed are the two ends the checks reach.
constexpr const char* kConfirmed = "macOS confirmed the screen lock.";
constexpr const char* kRequested = "Lock requested. Waiting for macOS confirmation.";
constexpr const char* kNotConfirmed =
    "Screen lock was not confirmed. Use Control-Command-Q to lock manually.";

// A departure with Shield only, which starts the lock request on its first turn.
struct ShieldWorld : EngineWorld {
    // Shield is on and Watch is not. Shortcuts Events and System Events are both listed as
    // running, so nothing is launched in the background unless a test empties or trims
    // workspace.running.
    ShieldWorld() {
        settings->shieldModeEnabled = true;
        workspace.running = {"com.apple.shortcuts.events", "com.apple.systemevents"};
    }
    // Calls handleDeparture directly. The request only starts on its first turn, so a test must
    // advance virtual time before it can see any script, status or log line.
    void depart() { engine->handleDeparture(); }
    // Keeps the system log lines that report a lock result (code, notification, sessionLocked).
    // The tests expect one such line per request that ran to its end.
    std::vector<std::string> lockLines() const {
        std::vector<std::string> out;
        for (const auto& line : log.systemLines()) {
            // rfind with start position 0 can only match at the very beginning, so this is a
            // prefix test and not a search through the whole line.
            if (line.rfind("Sentrel lock result", 0) == 0)
                out.push_back(line);
        }
        return out;
    }
};

// Only a StoredValue holding the bool true under the lock key reads as locked. A missing
// dictionary, a missing key, false, the number 1 and the text "true" all read as unlocked.
TEST(ScreenLockTest, OnlyABoolTrueInTheSessionCountsAsLocked) {
    struct Case {
        const char* name;
        std::optional<SessionDictionary> dictionary;
        bool locked;
    };
    const std::string key = kSessionScreenIsLockedKey;
    const Case cases[] = {
        {"no session information", std::nullopt, false},
        {"no lock entry", SessionDictionary{{"kCGSSessionOnConsoleKey", StoredValue{true}}}, false},
        {"Bool false", SessionDictionary{{key, StoredValue{false}}}, false},
        {"number 1", SessionDictionary{{key, StoredValue{std::int64_t{1}}}}, false},
        {"text true", SessionDictionary{{key, StoredValue{std::string("true")}}}, false},
        {"Bool true", SessionDictionary{{key, StoredValue{true}}}, true},
    };
    // Each case gets a fresh world, so one case's session dictionary cannot leak into the next.
    // SCOPED_TRACE puts the case name on any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShieldWorld w;
        w.sessionLock.setDictionary(c.dictionary);
        EXPECT_EQ(w.engine->isScreenLocked(), c.locked);
    }
}

// If the screen is already locked at departure, the sequence reports that, runs no script, never
// adds a session observer, and still counts the lock as confirmed.
TEST(ScreenLockTest, AlreadyLockedNeedsNoScript) {
    ShieldWorld w;
    w.sessionLock.setLocked(true);
    w.depart();
    w.advance(10.0);
    EXPECT_EQ(w.status(), "macOS reports the screen is already locked.");
    EXPECT_TRUE(w.runner.calls().empty());
    EXPECT_EQ(w.sessionLock.observersEverAdded(), 0u);
    EXPECT_TRUE(w.engine->lockConfirmed());
}

// The screen locks while the Shortcut still runs: a timed check sees it, and the request counts
// as accepted although the Shortcut gives no text, so the keyboard backup is not used.
TEST(ScreenLockTest, ATimedCheckConfirmsBeforeTheShortcutAnswers) {
    ShieldWorld w;
    // The Shortcut runs for 2 s and returns no text, while the session locks at 1.0 s. So a timed
    // check is the only thing that can confirm the lock before the reply comes.
    w.runner.on(kLockShortcut, ScriptAnswer::noText(Seconds{2.0}));
    w.scheduler.main().postAfter(Seconds{1.0}, [&w] { w.sessionLock.setLocked(true); });
    w.depart();
    // At 1.4 s no check has run yet, so the status is still empty even though the session has been
    // locked since 1.0 s.
    w.advance(1.4);
    EXPECT_EQ(w.status(), "");
    w.advance(0.2);  // the 1.5 s check
    EXPECT_EQ(w.status(), kConfirmed);
    w.advance(10.0);
    EXPECT_EQ(w.status(), kConfirmed);
    EXPECT_EQ(
        w.lockLines(),
        (std::vector<std::string>{"Sentrel lock result code=0 notification=1 sessionLocked=1"}));
    // The lock was confirmed before the Shortcut answered, so the keyboard backup is skipped and
    // the session observer has already been removed.
    EXPECT_EQ(w.runner.count(kKeyboardLock), 0u);
    EXPECT_EQ(w.sessionLock.observerCount(), 0u);
}

// The reply comes at 1.0 s with empty text, which counts as accepted. The final check falls 3 s
// after the reply, at 4.0 s: at 3.9 s the status still reads requested, and at 4.0 s it reads not
// confirmed and observing has stopped.
TEST(ScreenLockTest, AnAcceptedRequestThatNeverLocksEndsNotConfirmed) {
    ShieldWorld w;
    w.runner.on(kLockShortcut, ScriptAnswer::text("", Seconds{1.0}));
    w.depart();
    w.advance(1.0);
    EXPECT_EQ(w.status(), kRequested);
    EXPECT_TRUE(w.engine->isObservingScreenLock());
    w.advance(2.9);
    EXPECT_EQ(w.status(), kRequested);
    w.advance(0.1);  // 3 s after the reply
    EXPECT_EQ(w.status(), kNotConfirmed);
    EXPECT_FALSE(w.engine->isObservingScreenLock());
    EXPECT_EQ(
        w.lockLines(),
        (std::vector<std::string>{"Sentrel lock result code=0 notification=0 sessionLocked=0"}));
}

// The first try fails with -600. Shortcuts Events is then opened once without being activated, and
// the Shortcut is tried a second time. privacy.trusted is false, so a failing second try reports
// that the keyboard backup is off.
TEST(ScreenLockTest, ShortcutsEventsNotRunningIsStartedInTheBackgroundAndTriedOnceMore) {
    struct Case {
        const char* name;
        ScriptAnswer second;
        std::string status;
        std::string logLine;
    };
    const Case cases[] = {
        {"second try accepted", ScriptAnswer::text(""), kRequested,
         "Sentrel lock result code=0 notification=0 sessionLocked=0"},
        {"still not running", ScriptAnswer::failure(-600),
         "Shortcuts did not start. Check permissions again. Keyboard backup is off. Lock "
         "manually with Control-Command-Q.",
         "Sentrel lock result code=-600 notification=0 sessionLocked=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShieldWorld w;
        w.workspace.running = {};
        w.privacy.trusted = false;
        // The list gives one answer per call, in order: -600 for the first try and the case's
        // answer for the retry, which the count of two below confirms.
        w.runner.on(kLockShortcut, {ScriptAnswer::failure(-600), c.second});
        w.depart();
        w.advance(2.0);
        EXPECT_EQ(w.status(), c.status);
        EXPECT_EQ(w.lockLines(), std::vector<std::string>{c.logLine});
        ASSERT_EQ(w.runner.count(kLockShortcut), 2u);
        // Both tries carry the same token, so the retry belongs to the same request rather than
        // starting a new one.
        EXPECT_EQ(w.runner.calls()[0].token, w.runner.calls()[1].token);
        ASSERT_EQ(w.workspace.opens.size(), 1u);
        EXPECT_EQ(w.workspace.opens[0].bundleID, "com.apple.shortcuts.events");
        EXPECT_FALSE(w.workspace.opens[0].activates);
    }
}

// The trusted flag decides whether the keyboard backup is tried after a failed or empty Shortcut.
// An untrusted case never sends the keyboard script, so it needs no keyboard answer, and its text
// says the backup is off.
TEST(ScreenLockTest, FailureTexts) {
    struct Case {
        const char* name;
        bool trusted;
        ScriptAnswer shortcut;
        std::optional<ScriptAnswer> keyboard;
        std::string status;
    };
    const Case cases[] = {
        {"missing Shortcut, no keyboard backup", false, ScriptAnswer::noText(), std::nullopt,
         "Sentrel Lock was not found or did not complete. Keyboard backup is off. Lock manually "
         "with Control-Command-Q."},
        {"Shortcut denied, no keyboard backup", false, ScriptAnswer::failure(-1743), std::nullopt,
         "Shortcuts Automation is denied. Enable Sentrel under Automation in System Settings. "
         "macOS will not repeat a denied prompt. Keyboard backup is off. Lock manually with "
         "Control-Command-Q."},
        {"both fail", true, ScriptAnswer::failure(-1728), ScriptAnswer::failure(-1743),
         "System Events Automation is denied. Enable Sentrel under Automation in System "
         "Settings. macOS will not repeat a denied prompt. Lock manually with Control-Command-Q."},
        {"both give nothing", true, ScriptAnswer::noText(), ScriptAnswer::noText(),
         "Both lock requests failed. Lock manually with Control-Command-Q."},
        {"keyboard accepted", true, ScriptAnswer::noText(), ScriptAnswer::text(""), kRequested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShieldWorld w;
        w.privacy.trusted = c.trusted;
        w.runner.on(kLockShortcut, c.shortcut);
        if (c.keyboard)
            w.runner.on(kKeyboardLock, *c.keyboard);
        w.depart();
        w.advance(2.5);
        EXPECT_EQ(w.status(), c.status);
        // The keyboard script runs exactly when the case gives it an answer.
        EXPECT_EQ(w.runner.count(kKeyboardLock), c.keyboard ? 1u : 0u);
        if (c.keyboard) {
            // The backup gets its own token, unlike the Shortcut retry. It runs on the lock lane
            // at action priority with a 3 s time-out.
            const auto* keyboard = w.runner.last(kKeyboardLock);
            EXPECT_NE(keyboard->token, w.runner.last(kLockShortcut)->token);
            EXPECT_EQ(keyboard->timeout, 3);
            EXPECT_EQ(keyboard->lane, DiagnosticBuffer::Lane::lock);
            EXPECT_EQ(keyboard->priority, AutomationPriority::action);
        }
    }
}

// Only Shortcuts Events is running, and the Shortcut fails with -1728. System Events is opened in
// the background, and the keyboard script is held back until that launch has had time.
TEST(ScreenLockTest, SystemEventsIsStartedInTheBackgroundBeforeTheKeyboardBackup) {
    ShieldWorld w;
    w.workspace.running = {"com.apple.shortcuts.events"};
    w.runner.on(kLockShortcut, ScriptAnswer::failure(-1728));
    w.runner.on(kKeyboardLock, ScriptAnswer::text(""));
    w.depart();
    // By 0.9 s System Events has been opened without activating, but the keyboard script has not
    // been sent yet. By 1.0 s it has been sent.
    w.advance(0.9);
    EXPECT_EQ(w.runner.count(kKeyboardLock), 0u);
    ASSERT_EQ(w.workspace.opens.size(), 1u);
    EXPECT_EQ(w.workspace.opens[0].bundleID, "com.apple.systemevents");
    EXPECT_FALSE(w.workspace.opens[0].activates);
    w.advance(0.1);  // opened after 0.5 s
    EXPECT_EQ(w.runner.count(kKeyboardLock), 1u);
}

// Anyone in the session can post the screen-locked notice. Only the session state confirms a
// lock: a forged notice must neither report "confirmed" nor skip the keyboard backup.
TEST(ScreenLockTest, AScreenLockedNoticeConfirmsOnlyWhatTheSessionReports) {
    // Each case sets who posts the screen-locked notice at 0.3 s and whether the session is really
    // locked. The Shortcut gives no text at 1.0 s and the keyboard backup is accepted 0.5 s after
    // it is sent.
    struct Case {
        const char* name;
        std::optional<std::string> noticeSender;  // at 0.3 s
        bool sessionLocks;                        // from 0.3 s on
        bool keyboardSent;
        const char* finalText;
        // Only the screen locker's own notice prompts the read at once; otherwise the timed
        // checks find the lock a little later.
        bool confirmedAtOnce = true;
    };
    // The locker's name on a notice confirms nothing while the session stays unlocked. A foreign
    // sender with a real lock is confirmed only later, by a timed check.
    const Case cases[] = {
        {"the locker's notice of a real lock", sim::SimulatedSessionLock::lockerSender, true, false,
         kConfirmed},
        {"a notice from another sender, screen unlocked", std::string("org.example.prank"), false,
         true, kNotConfirmed},
        {"the locker's name on a notice, screen unlocked", sim::SimulatedSessionLock::lockerSender,
         false, true, kNotConfirmed},
        {"a notice from another sender, screen locked", std::string("org.example.prank"), true,
         false, kConfirmed, false},
        {"no notice", std::nullopt, false, true, kNotConfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShieldWorld w;
        w.runner.on(kLockShortcut, ScriptAnswer::noText(Seconds{1.0}));
        w.runner.on(kKeyboardLock, ScriptAnswer::text("", Seconds{0.5}));
        // The session is locked before the notice is posted, so a read prompted by the notice
        // finds the lock already in place.
        w.scheduler.main().postAfter(Seconds{0.3}, [&w, &c] {
            if (c.sessionLocks)
                w.sessionLock.setLocked(true);
            if (c.noticeSender)
                w.sessionLock.postScreenLocked(*c.noticeSender);
        });
        w.depart();
        w.advance(0.4);
        // At 0.4 s only a real lock announced by the locker itself has been confirmed. Every other
        // case still waits for the timed checks.
        EXPECT_EQ(w.status() == kConfirmed, c.sessionLocks && c.confirmedAtOnce);
        w.advance(10.0);
        // The keyboard backup is sent exactly when the session never locks, whatever notice
        // arrived, and lockConfirmed follows the session alone.
        EXPECT_EQ(w.runner.count(kKeyboardLock), c.keyboardSent ? 1u : 0u);
        EXPECT_EQ(w.status(), c.finalText);
        EXPECT_EQ(w.engine->lockConfirmed(), c.sessionLocks);
    }
}

// A stalled lock lane refuses every script with -27013: the lock and the departure Shortcut
// report the stall, and the lane's recovery replaces the stall text.
TEST(ScreenLockTest, AStalledLockLaneIsReportedOnTheLineAndInEachLockAction) {
    // Turning on the departure Shortcut gives a third lane for the stall to reach. The lock
    // Shortcut hangs, times out at 6 s with -1712, and its late -27013 arrives at 8 s. The
    // keyboard script and the departure Shortcut are refused at once with -27013.
    ShieldWorld w;
    w.settings->dndShortcutEnabled = true;
    w.settings->dndShortcutName = std::string("Do Not Disturb");
    auto stalled = ScriptAnswer::failure(-27013, Seconds{0.0});
    auto shortcutHang = ScriptAnswer::hang();
    shortcutHang.lateCode = -27013;  // the stall handler at time-out + 3 s
    shortcutHang.lateAfter = Seconds{8.0};
    w.runner.on(kLockShortcut, shortcutHang);
    w.runner.on(kKeyboardLock, stalled);
    w.runner.on(ActionScripts::departureShortcut("Do Not Disturb"), stalled);
    w.depart();
    w.advance(6.0);  // the Shortcut timed out: -1712
    EXPECT_EQ(w.lockLines(), (std::vector<std::string>{
                                 "Sentrel lock result code=-1712 notification=0 sessionLocked=0"}));
    w.advance(2.0);
    // The stall notice for the lock lane is posted at 8 s, after the late -27013.
    w.notices.post("SentrelAutomationStalled", "lock");
    w.advance(1.0);

    const std::string stall =
        "Shield cannot lock: automation stalled. Wait for recovery or relaunch Sentrel.";
    // status(key) reads one keyed line. The combined status joins the automation, lock and
    // shortcut lines with single spaces, in that order, and only the lock line adds the
    // manual-lock advice.
    EXPECT_EQ(w.status("automation"), stall);
    EXPECT_EQ(w.status("lock"), stall + " Lock manually with Control-Command-Q.");
    EXPECT_EQ(w.status("shortcut"), stall);
    EXPECT_EQ(w.status(), stall + " " + stall + " Lock manually with Control-Command-Q. " + stall);

    w.notices.post("SentrelAutomationRecovered", "lock");
    w.advance(1.0);
    // The recovery notice removes the automation stall line and adds a recovery line that asks for
    // a test while present.
    EXPECT_FALSE(w.hasStatus("automation"));
    EXPECT_EQ(w.status("recovery"),
              "Shield automation recovered. Test while present before relying on it.");
}

// A confirmation is read again at the final check: a locker that crashed (or was unlocked) just
// after the screen locked leaves the desktop open, and "confirmed" would then be wrong.
TEST(ScreenLockTest, TheFinalCheckReadsAConfirmedLockAgain) {
    // The lock happens at 0.2 s and the locker's notice confirms it, the reply comes at 1.0 s, and
    // the final check falls at 4.0 s. An unlock at 0.4 s or 3.9 s still shows confirmed at 3.95 s,
    // so only the final check reads the session again.
    struct Case {
        const char* name;
        std::optional<double> unlockAt;  // seconds after the departure
        const char* finalText;
        bool confirmed;
    };
    const Case cases[] = {
        {"the lock stands", std::nullopt, kConfirmed, true},
        {"the locker goes 0.1 s after confirming", 0.4, kNotConfirmed, false},
        {"unlocked just before the final check", 3.9, kNotConfirmed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShieldWorld w;
        w.runner.on(kLockShortcut, ScriptAnswer::text("", Seconds{1.0}));
        w.scheduler.main().postAfter(Seconds{0.2}, [&w] {
            w.sessionLock.setLocked(true);
            w.sessionLock.postScreenLocked(sim::SimulatedSessionLock::lockerSender);
        });
        if (c.unlockAt)
            w.scheduler.main().postAfter(Seconds{*c.unlockAt},
                                         [&w] { w.sessionLock.setLocked(false); });
        w.depart();
        w.advance(3.95);
        EXPECT_EQ(w.status(), kConfirmed);
        EXPECT_TRUE(w.engine->lockConfirmed());
        w.advance(0.1);  // the final check, 3 s after the reply
        EXPECT_EQ(w.status(), c.finalText);
        EXPECT_EQ(w.engine->lockConfirmed(), c.confirmed);
        EXPECT_FALSE(w.engine->isObservingScreenLock());
        // The "ended after confirmation" line is written once, and only when the final check finds
        // that a confirmed lock is gone.
        const auto& lines = w.log.systemLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sentrel lock ended after confirmation"),
                  c.confirmed ? 0 : 1);
    }
}

// A lock that comes after the request ended (a locker that answered after the time-out, or that
// fades the screen out for seconds after answering) still counts: the session is read until 30 s
// after the request started, and the status follows when the screen locks.
TEST(ScreenLockTest, ALateLockCorrectsTheStatusUntilTheWatchEnds) {
    // The session is watched until 30 s after the request started. A lock at 29.5 s turns the
    // status to confirmed, and one at 31 s leaves the failure text. textBefore is checked at 9.5
    // s, before any of the locks happen.
    const std::string bothFailed =
        "Both lock requests failed. Lock manually with Control-Command-Q.";
    const std::string backupOff =
        "Sentrel Lock was not found or did not complete. Keyboard backup is off. Lock manually "
        "with Control-Command-Q.";
    struct Case {
        const char* name;
        bool trusted;
        ScriptAnswer shortcut;
        std::optional<ScriptAnswer> keyboard;
        std::string textBefore;        // at 9.5 s
        std::optional<double> lockAt;  // seconds after the departure
        std::string finalText;         // at 40 s
        bool confirmed;
    };
    const Case cases[] = {
        {"accepted, locks 10 s later", true, ScriptAnswer::text("", Seconds{1.0}), std::nullopt,
         kNotConfirmed, 11.0, kConfirmed, true},
        {"the locker answered after the time-out, locks at 10 s", true,
         ScriptAnswer::failure(-1712, Seconds{5.0}), ScriptAnswer::failure(-1712, Seconds{3.0}),
         "System Events Apple Event timed out (-1712). No success was confirmed. Lock manually "
         "with Control-Command-Q.",
         10.0, kConfirmed, true},
        {"no keyboard backup, locks at 25 s", false, ScriptAnswer::noText(), std::nullopt,
         backupOff, 25.0, kConfirmed, true},
        {"both failed, locks at 29.5 s", true, ScriptAnswer::noText(), ScriptAnswer::noText(),
         bothFailed, 29.5, kConfirmed, true},
        {"locks after the watch ended", true, ScriptAnswer::noText(), ScriptAnswer::noText(),
         bothFailed, 31.0, bothFailed, false},
        {"never locks", true, ScriptAnswer::text(""), std::nullopt, kNotConfirmed, std::nullopt,
         kNotConfirmed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShieldWorld w;
        w.privacy.trusted = c.trusted;
        w.runner.on(kLockShortcut, c.shortcut);
        if (c.keyboard)
            w.runner.on(kKeyboardLock, *c.keyboard);
        if (c.lockAt)
            w.scheduler.main().postAfter(Seconds{*c.lockAt},
                                         [&w] { w.sessionLock.setLocked(true); });
        w.depart();
        w.advance(9.5);
        EXPECT_EQ(w.status(), c.textBefore);
        EXPECT_FALSE(w.engine->lockConfirmed());
        // Only locks inside the watch are checked within a second of happening. For example, a
        // lock at 11.0 s is read by 12.0 s.
        if (c.lockAt && *c.lockAt < 30.0) {
            w.advance(*c.lockAt - 9.5 + 1.0);  // read within a second of the lock
            EXPECT_EQ(w.status(), kConfirmed);
            EXPECT_TRUE(w.engine->lockConfirmed());
        }
        // Advances to 40 s after the world was made, whatever time the earlier steps reached.
        w.advance(40.0 - w.elapsed());
        EXPECT_EQ(w.status(), c.finalText);
        EXPECT_EQ(w.engine->lockConfirmed(), c.confirmed);
        // The late watch only reads the session again. It never runs the Shortcut a second time.
        EXPECT_EQ(w.runner.count(kLockShortcut), 1u);
    }
}

// The late watch belongs to its request: a return ends it, and a lock afterwards (the user's own)
// writes nothing.
TEST(ScreenLockTest, AReturnEndsTheLateWatch) {
    // The Shortcut is accepted at once, so by 5 s the final check has already given not confirmed.
    // After the return, a lock at 6 s adds no status line within 30 s and leaves lockConfirmed
    // false.
    ShieldWorld w;
    w.runner.on(kLockShortcut, ScriptAnswer::text(""));
    w.depart();
    w.advance(5.0);
    EXPECT_EQ(w.status(), kNotConfirmed);
    w.engine->handleReturn();
    w.advance(1.0);
    const auto before = w.statusHistory.size();
    w.sessionLock.setLocked(true);
    w.advance(30.0);
    EXPECT_EQ(w.statusHistory.size(), before);
    EXPECT_FALSE(w.engine->lockConfirmed());
}

// The first request's reply comes at 3 s, and the second departure at 1 s cancels it.
// privacy.trusted is false, so the second request's empty Shortcut ends with the backup-off text.
TEST(ScreenLockTest, ANewDepartureSilencesTheOlderRequest) {
    ShieldWorld w;
    w.runner.on(kLockShortcut, {ScriptAnswer::text("", Seconds{3.0}), ScriptAnswer::noText()});
    w.privacy.trusted = false;
    w.depart();
    w.advance(1.0);
    // Taken before the second departure, so the test holds the first request's command.
    auto first = w.engine->activeCommand();
    w.depart();
    EXPECT_TRUE(first->isCancelled());
    w.advance(10.0);
    // Only the second request speaks; the first one's reply came after it was cancelled.
    EXPECT_EQ(w.status(),
              "Sentrel Lock was not found or did not complete. Keyboard backup is off. Lock "
              "manually with Control-Command-Q.");
    // The cancelled request writes no lock result line, and no session observer is left behind
    // once both requests have ended.
    EXPECT_EQ(w.lockLines().size(), 1u);
    EXPECT_EQ(w.sessionLock.observerCount(), 0u);
}

}  // namespace
}  // namespace sentrel::test
