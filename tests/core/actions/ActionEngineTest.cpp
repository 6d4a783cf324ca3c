// The action engine's departure, return and cancel handlers and its status line, in virtual time.

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "core/actions/EngineWorld.hpp"
#include "core/runtime/Iso8601.hpp"

namespace sentrel::test {
namespace {

// Names of the two notices the engine listens for; the second argument of each post names the lane
// the notice concerns.
constexpr const char* kStalled = "SentrelAutomationStalled";
constexpr const char* kRecovered = "SentrelAutomationRecovered";

// Stall notices build an "automation" status entry, and recovery notices build a separate
// "recovery" entry; the joined line shows the automation text first.
TEST(ActionEngineTest, StallAndRecoveryNoticesBecomeTheAutomationAndRecoveryTexts) {
    EngineWorld w;
    // With two stalled lanes there are two lane sentences, the lock lane's worded for Shield and
    // the playback lane's for Watch. One shared advice sentence follows them.
    w.notices.post(kStalled, "lock");
    w.notices.post(kStalled, "playback");
    // Notices reach the engine through the scheduler, so the status does not change until the
    // queued work is run.
    w.scheduler.runUntilIdle();
    EXPECT_EQ(w.status(),
              "Shield cannot lock: automation stalled. Watch cannot pause: automation stalled. "
              "Wait for recovery or relaunch Sentrel.");

    // Recovering the lock lane removes only that lane's stall sentence. The playback stall and its
    // advice stay, and the lock lane's recovery sentence is placed after them.
    w.notices.post(kRecovered, "lock");
    w.scheduler.runUntilIdle();
    EXPECT_EQ(w.status(),
              "Watch cannot pause: automation stalled. Wait for recovery or relaunch Sentrel. "
              "Shield automation recovered. Test while present before relying on it.");

    // A lane never reported stalled still gets its recovery text; a notice without a lane
    // counts as "playback".
    w.notices.post(kRecovered, "consent");
    w.scheduler.runUntilIdle();
    EXPECT_EQ(w.status("recovery"),
              "Watch automation recovered. Test while present before relying on it.");
    // Playback is still stalled at this point, so the automation entry survives the consent
    // recovery.
    EXPECT_TRUE(w.hasStatus("automation"));
    // An empty lane counts as playback, which clears the last stalled lane. The automation entry
    // then disappears and the engine's stalled set is empty.
    w.notices.post(kRecovered, "");
    w.scheduler.runUntilIdle();
    EXPECT_FALSE(w.hasStatus("automation"));
    EXPECT_TRUE(w.engine->stalledLanes().empty());
}

// Every write to the status table republishes the joined line and signals objectWillChange once,
// even a write that changes nothing.
TEST(ActionEngineTest, EveryStatusWritePublishesTheJoinedLine) {
    EngineWorld w;
    int willChange = 0;
    // The connection stays alive while sub is in scope and counts each change announcement.
    auto sub = w.engine->objectWillChange.connect([&] { ++willChange; });
    w.notices.post(kRecovered, "playback");  // removes an absent key, then writes "recovery"
    w.scheduler.runUntilIdle();
    // Two writes give two history entries: the removal leaves no line (nullopt), then the recovery
    // text becomes the line.
    EXPECT_EQ(w.statusHistory.size(), 2u);
    // One announcement per write, the no-op removal included.
    EXPECT_EQ(willChange, 2);
    EXPECT_EQ(w.statusHistory[0], std::nullopt);
    EXPECT_EQ(w.statusHistory[1],
              "Watch automation recovered. Test while present before relying on it.");
}

// Watch and Shield with every extra switched on: the webhook leaves before anything else, the
// screenshot comes first, the pause starts before the lock Shortcut is submitted and both run
// side by side, and the departure Shortcut waits for the lock request to finish.
TEST(ActionEngineTest, DepartureRunsScreenshotThenPauseBesideLockThenShortcut) {
    EngineWorld w;
    w.settings->watchModeEnabled = true;
    w.settings->shieldModeEnabled = true;
    w.settings->screenshotOnDeparture = true;
    w.settings->webhookEnabled = true;
    w.settings->webhookURL = std::string("https://hooks.example.com/away?token=s3cret");
    w.settings->dndShortcutEnabled = true;
    w.settings->dndShortcutName = std::string("Focus");
    w.workspace.front = "com.apple.Music";
    w.workspace.running = {"com.apple.Music", "com.apple.shortcuts.events"};
    // The 0.3 s capture delay is what pushes the pause and the lock script to 0.3 in the expected
    // timeline.
    w.capturer.captureLatency = Seconds{0.3};
    // The lock answer takes 1.5 s, and its effect locks the session. That lock is what later
    // yields the confirmed-lock status.
    auto lockReply = ScriptAnswer::text("", Seconds{1.5});
    lockReply.effect = [&w] { w.sessionLock.lockScreen(); };
    w.runner.on(kLockShortcut, lockReply);
    const std::string dnd = ActionScripts::departureShortcut("Focus");
    w.runner.on(dnd, ScriptAnswer::text("", Seconds{0.5}));

    // Before any virtual time passes, handleDeparture has already dropped old pause records and
    // sent the webhook, both at 0.0.
    w.engine->handleDeparture();
    EXPECT_EQ(w.timeline.events(), (std::vector<std::string>{"0.0 reset", "0.0 webhook"}));
    // By 10 s every reply has arrived, so the timeline is complete.
    w.advance(10.0);

    // The pause and lock begin together at 0.3, and the pause ends at 1.3. The departure Shortcut
    // starts at 1.8, which is 0.3 plus the lock's 1.5 s. It therefore waits for the lock request,
    // not for the pause.
    EXPECT_EQ(w.timeline.events(), (std::vector<std::string>{
                                       "0.0 reset",
                                       "0.0 webhook",
                                       "0.0 capture",
                                       "0.3 pause com.apple.Music",
                                       "0.3 script " + kLockShortcut,
                                       "1.3 paused",
                                       "1.8 script " + dnd,
                                   }));
    // The lock request runs on the lock lane at action priority with a 5 s timeout.
    const auto* lock = w.runner.last(kLockShortcut);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->lane, DiagnosticBuffer::Lane::lock);
    EXPECT_EQ(lock->priority, AutomationPriority::action);
    EXPECT_EQ(lock->timeout, 5);
    // The departure Shortcut shares the lock lane and priority. Its 3 s timeout matches the "with
    // timeout of 3 seconds" wrapper inside its script.
    const auto* shortcut = w.runner.last(dnd);
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->lane, DiagnosticBuffer::Lane::lock);
    EXPECT_EQ(shortcut->priority, AutomationPriority::action);
    EXPECT_EQ(shortcut->timeout, 3);

    // The lock reply's effect locked the session, so the status reports a confirmed lock.
    EXPECT_EQ(w.status(), "macOS confirmed the screen lock.");
    // One screenshot file was written, and the single webhook reports mode "both" because both
    // switches are on.
    EXPECT_EQ(w.files.files.size(), 1u);
    ASSERT_EQ(w.http.requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(*w.http.requests()[0].body)["mode"], "both");
}

// Each guard makes a departure do no departure work. It still cancels an in-flight permission
// check.
TEST(ActionEngineTest, DepartureGuardsStopThePermissionCheckAndLockObservationOnly) {
    enum class Guard { noSettings, detectionOff, outsideActiveHours };
    for (Guard guard : {Guard::noSettings, Guard::detectionOff, Guard::outsideActiveHours}) {
        SCOPED_TRACE(static_cast<int>(guard));
        EngineWorld w;
        w.settings->watchModeEnabled = true;
        w.settings->shieldModeEnabled = true;
        w.settings->webhookEnabled = true;
        w.settings->webhookURL = std::string("https://hooks.example.com/");
        // The probe answers only after 5 s, so it is still running when the departure arrives at 1
        // s.
        w.runner.on(ActionScripts::askPermissionProbe("com.apple.shortcuts.events"),
                    ScriptAnswer::text("0", Seconds{5.0}));
        w.workspace.running = {"com.apple.shortcuts.events"};
        w.privacy.trusted = false;
        // Starting the check and advancing 1 s leaves the probe in flight, with its token held by
        // the engine.
        w.engine->checkAutomationPermissions();
        w.advance(1.0);
        auto probeToken = w.engine->permissionCommand();
        ASSERT_NE(probeToken, nullptr);

        // Each branch leaves the engine unable to act on a departure: no settings, detection off,
        // or a 10 to 18 active window while the clock reads 09:00.
        switch (guard) {
            case Guard::noSettings:
                w.engine->setSettings({});
                break;
            case Guard::detectionOff:
                w.settings->detectionEnabled = false;
                break;
            case Guard::outsideActiveHours:  // the virtual clock reads 09:00
                w.settings->activeHoursEnabled = true;
                w.settings->activeHoursStart = 10;
                w.settings->activeHoursEnd = 18;
                break;
        }
        // The guarded departure still cancels the probe's token and clears the engine's reference
        // to it.
        w.engine->handleDeparture();
        EXPECT_TRUE(probeToken->isCancelled());
        EXPECT_EQ(w.engine->permissionCommand(), nullptr);
        w.advance(10.0);

        // The check stopped reporting; no departure work started.
        EXPECT_EQ(w.status(), "Checking Automation access. Respond to any macOS prompts.");
        // No reset, no pause, no webhook and neither lock script: nothing of the departure ran.
        EXPECT_EQ(w.playback.resets, 0);
        EXPECT_TRUE(w.playback.pausedFor.empty());
        EXPECT_TRUE(w.http.requests().empty());
        EXPECT_EQ(w.runner.count(kLockShortcut), 0u);
        EXPECT_EQ(w.runner.count(kLockShortcutCheck), 0u);
    }
}

// A rule for the front app decides the mode. Without a matching rule the two switches decide, and
// a disabled rule stops everything.
TEST(ActionEngineTest, PerAppRulesOverrideTheSwitches) {
    struct Case {
        const char* name;
        std::string front;
        std::optional<AppRuleMode> rule;  // for com.apple.Music
        bool watchSwitch;
        bool shieldSwitch;
        bool pauses;
        bool locks;
        const char* mode;  // webhook mode word, or nullptr for no webhook
    };
    // Two cases, for example: the disabled rule with switches on does nothing and sends no
    // webhook. A Music-only rule with another app in front falls back to the switches, so watch
    // alone pauses and posts "watchMode".
    const Case cases[] = {
        {"watch rule, switches off", "com.apple.Music", AppRuleMode::watchMode, false, false, true,
         false, "watchMode"},
        {"shield rule, watch switch on", "com.apple.Music", AppRuleMode::shieldMode, true, false,
         false, true, "shieldMode"},
        {"both rule, switches off", "com.apple.Music", AppRuleMode::both, false, false, true, true,
         "both"},
        {"disabled rule, switches on", "com.apple.Music", AppRuleMode::disabled, true, true, false,
         false, nullptr},
        {"no rule for the front app", "com.apple.Safari", AppRuleMode::disabled, true, false, true,
         false, "watchMode"},
        {"no front app", "", AppRuleMode::disabled, false, true, false, true, "shieldMode"},
        {"no rule, switches off", "com.apple.Safari", std::nullopt, false, false, false, false,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineWorld w;
        w.settings->watchModeEnabled = c.watchSwitch;
        w.settings->shieldModeEnabled = c.shieldSwitch;
        if (c.rule)
            w.settings->appRules = AppRules{{"com.apple.Music", *c.rule}};
        w.settings->webhookEnabled = true;
        // An uppercase scheme is accepted, as the address check below also shows.
        w.settings->webhookURL = std::string("HTTPS://hooks.example.com/away");
        w.workspace.front = c.front;
        // The lock script answers at once, so counting it after 10 s shows whether a lock was
        // requested.
        w.runner.on(kLockShortcut, ScriptAnswer::text(""));
        w.notices.post(kRecovered, "lock");  // an earlier status line
        w.scheduler.runUntilIdle();
        const std::string before = w.status();

        w.engine->handleDeparture();
        w.advance(10.0);

        EXPECT_EQ(w.playback.resets, 1);  // earlier pause records are dropped either way
        EXPECT_EQ(!w.playback.pausedFor.empty(), c.pauses);
        if (c.pauses) {
            // The pause targets the front application, even one that has no rule.
            EXPECT_EQ(w.playback.pausedFor[0], c.front);
        }
        EXPECT_EQ(w.runner.count(kLockShortcut), c.locks ? 1u : 0u);
        const auto requests = w.http.requests();
        if (c.mode) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(nlohmann::json::parse(*requests[0].body)["mode"], c.mode);
            EXPECT_FALSE(w.hasStatus("recovery"));  // an acting departure clears the table
        } else {
            EXPECT_TRUE(requests.empty());
            // A departure that does nothing leaves the earlier status line untouched.
            EXPECT_EQ(w.status(), before);
        }
    }
}

TEST(ActionEngineTest, WebhookRequestCarriesTheDepartureAndOnlyTransportFailuresAreLogged) {
    EngineWorld w;
    w.settings->watchModeEnabled = true;
    w.settings->webhookEnabled = true;
    w.settings->webhookURL = std::string("https://hooks.example.com/away?token=s3cret");
    w.engine->handleDeparture();
    w.advance(5.0);

    const auto requests = w.http.requests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequest& request = requests[0];
    // The stored address is posted as it stands, with its query, as a JSON POST with a 10 s
    // timeout.
    EXPECT_EQ(request.url, "https://hooks.example.com/away?token=s3cret");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(
        request.headers,
        (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
    EXPECT_EQ(request.timeout, Seconds{10.0});
    ASSERT_TRUE(request.body);
    const auto body = nlohmann::json::parse(*request.body);
    // The body holds the event name, the virtual clock's time in ISO 8601 form, and the mode,
    // which is watchMode because only that switch is on.
    EXPECT_EQ(body, (nlohmann::json{{"event", "sentrel.departed"},
                                    {"timestamp", "2025-01-06T09:00:00Z"},
                                    {"mode", "watchMode"}}));

    // Completed on the client's own thread; the address (and its secret) is never written.
    std::thread client([&] { w.http.complete(0, std::string("The request timed out.")); });
    client.join();
    EXPECT_EQ(w.log.stdoutLines(),
              (std::vector<std::string>{"[ActionEngine] Webhook failed: The request timed out."}));
    EXPECT_FALSE(w.hasStatus("webhook"));

    // The test button's mode, and an address that is not https: nothing is sent.
    w.engine->sendWebhook("https://hooks.example.com/t", "test");
    w.engine->sendWebhook("http://hooks.example.com/t", "test");
    // Only the https call was sent, taking the count from one to two.
    ASSERT_EQ(w.http.requests().size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(*w.http.requests()[1].body)["mode"], "test");
    w.http.complete(1, std::nullopt);  // a response of any status is not reported
    // The log still holds just the earlier transport failure.
    EXPECT_EQ(w.log.stdoutLines().size(), 1u);
}

// A paste that brought a space or a line break at the ends of the address still posts, to the
// address without them; the stored text stays as typed.
TEST(ActionEngineTest, ADepartureWebhookAddressIsUsedTrimmed) {
    EngineWorld w;
    w.settings->watchModeEnabled = true;
    w.settings->webhookEnabled = true;
    // A leading space and a trailing newline surround an otherwise valid address.
    w.settings->webhookURL = std::string(" https://hooks.example.com/away\n");
    w.engine->handleDeparture();
    w.advance(5.0);

    const auto requests = w.http.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, "https://hooks.example.com/away");
    EXPECT_EQ(w.settings->webhookURL.get(), " https://hooks.example.com/away\n");
}

TEST(ActionEngineTest, WebhookAddressCheck) {
    struct Case {
        const char* url;
        bool valid;
    };
    // Accepted: an https scheme in any case, user info, port, query and fragment, a bracketed IPv6
    // host, and a well-formed percent escape. Rejected: other schemes, an empty or missing host,
    // missing slashes, no scheme, empty text, a raw space, CR/LF, a malformed escape, a
    // non-numeric port, and non-ASCII bytes in the host.
    const Case cases[] = {
        {"https://hooks.example.com/away", true},
        {"HTTPS://hooks.example.com", true},
        {"https://user:pw@hooks.example.com:8443/p?q=1#f", true},
        {"https://[::1]:8443/hook", true},
        {"https://hooks.example.com/a%20b", true},
        {"http://hooks.example.com/away", false},
        {"ftp://hooks.example.com/", false},
        {"https:///path-only", false},
        {"https://", false},
        {"https:hooks.example.com", false},
        {"hooks.example.com/away", false},
        {"no url at all", false},
        {"", false},
        {"https://hooks.example.com/a b", false},
        {"https://hooks.example.com/\r\nX-Injected: 1", false},
        {"https://hooks.example.com/%zz", false},
        {"https://hooks.example.com:80a/", false},
        {"https://h\xC3\xA9.example.com/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionEngine::isValidWebhookURL(c.url), c.valid) << c.url;
}

// A return while the screen is locked waits in 1-second polls; the media resumes at the first
// poll that finds the screen unlocked.
TEST(ActionEngineTest, ReturnResumesAfterTheScreenUnlocks) {
    EngineWorld w;
    w.settings->watchModeEnabled = true;
    w.engine->handleDeparture();
    w.advance(5.0);
    // The departure left a pause record, which is what a return tries to resume.
    ASSERT_TRUE(w.playback.record);
    w.sessionLock.setLocked(true);
    w.playback.resumeText = "Resumed.";

    w.engine->handleReturn();
    // The departure was at 0 and the return at 5.0. The unlock is posted for 8.2, so the polls at
    // 6, 7 and 8 still see a lock.
    w.scheduler.main().postAfter(Seconds{3.2}, [&w] { w.sessionLock.setLocked(false); });
    w.advance(3.9);
    // At 8.9 no poll has yet found the screen unlocked.
    EXPECT_TRUE(w.playback.resumeTimes.empty());
    w.advance(5.0);
    ASSERT_EQ(w.playback.resumeTimes.size(), 1u);
    // The first poll after the unlock is at 9.0, so the resume happens there and its text becomes
    // the "resume" status.
    EXPECT_EQ(secondsBetween(VirtualScheduler::defaultStart(), w.playback.resumeTimes[0]), 9.0);
    EXPECT_EQ(w.status("resume"), "Resumed.");
}

// The resume is retried while the pause record survives, up to six tries.
TEST(ActionEngineTest, ResumeIsTriedAtMostSixTimesWhileAPauseRecordRemains) {
    struct Case {
        int resumesUntilCleared;
        std::size_t attempts;
    };
    // With 0 the record never clears and the cap of 6 applies. With 1 or 3 the record clears after
    // that many tries, which stops the loop.
    for (const Case c : {Case{0, 6}, Case{1, 1}, Case{3, 3}}) {
        SCOPED_TRACE(c.resumesUntilCleared);
        EngineWorld w;
        w.settings->watchModeEnabled = true;
        w.playback.resumesUntilCleared = c.resumesUntilCleared;
        w.engine->handleDeparture();
        w.advance(5.0);
        w.engine->handleReturn();
        w.advance(30.0);
        ASSERT_EQ(w.playback.resumeTimes.size(), c.attempts);
        for (std::size_t i = 1; i < c.attempts; ++i)  // 0.5 s of resume, then 1 s apart
            EXPECT_EQ(secondsBetween(w.playback.resumeTimes[i - 1], w.playback.resumeTimes[i]),
                      1.5);
    }
}

// A return during a departure: the departure stops reporting (its lock Shortcut is cancelled
// through its token) and the resume waits until the departure task has ended.
TEST(ActionEngineTest, ReturnDuringADepartureCancelsItAndResumesOnlyAfterItEnded) {
    EngineWorld w;
    w.settings->watchModeEnabled = true;
    w.settings->shieldModeEnabled = true;
    w.settings->dndShortcutEnabled = true;
    w.settings->dndShortcutName = std::string("Focus");
    // The pause takes 3 s and the lock reply 2 s, so both are still running at 1 s when the return
    // arrives.
    w.playback.pauseTakes = Seconds{3.0};
    w.playback.pauseText = "Player pause was not confirmed. Resume manually if needed.";
    w.runner.on(kLockShortcut, ScriptAnswer::text("", Seconds{2.0}));
    w.engine->handleDeparture();
    w.advance(1.0);
    // At 1 s the lock Shortcut is the active command and the screen-lock observer is installed.
    auto lockToken = w.engine->activeCommand();
    ASSERT_NE(lockToken, nullptr);
    ASSERT_TRUE(w.engine->isObservingScreenLock());

    // The return cancels the active token and removes the observer at once, without waiting for
    // scheduled time.
    w.engine->handleReturn();
    EXPECT_TRUE(lockToken->isCancelled());
    EXPECT_FALSE(w.engine->isObservingScreenLock());
    w.advance(20.0);

    // Only the lock script was ever submitted. The departure Shortcut never ran even though it was
    // enabled.
    EXPECT_EQ(w.runner.sources(), (std::vector<std::string>{kLockShortcut}));
    // The cancelled token carries -128, the code whose sentence reads "action was canceled".
    EXPECT_EQ(lockToken->code(), -128);
    ASSERT_EQ(w.playback.resumeTimes.size(), 1u);
    // The resume comes at 3.0, when the 3 s pause and with it the departure task ended, not at the
    // return at 1.0.
    EXPECT_EQ(secondsBetween(VirtualScheduler::defaultStart(), w.playback.resumeTimes[0]), 3.0);
    // Neither the pause text nor a lock text reaches the status, and the line ends empty with no
    // observers left.
    EXPECT_FALSE(w.hasStatus("lock"));
    EXPECT_FALSE(w.hasStatus("pause"));
    EXPECT_EQ(w.status(), "");
    EXPECT_EQ(w.sessionLock.observerCount(), 0u);
}

// cancelPendingActions(true) keeps the pause record and the resume loop. false drops both and
// resets playback again.
TEST(ActionEngineTest, SleepKeepsTheResumeGoingAndOtherStopsDropIt) {
    for (bool keepingPausedMedia : {true, false}) {
        SCOPED_TRACE(keepingPausedMedia);
        EngineWorld w;
        w.settings->watchModeEnabled = true;
        // The record never clears, so a resume loop left running reaches the six-try cap.
        w.playback.resumesUntilCleared = 0;
        w.engine->handleDeparture();
        w.advance(5.0);
        w.engine->handleReturn();
        w.advance(2.0);  // two resumes so far
        ASSERT_EQ(w.playback.resumeTimes.size(), 2u);

        w.engine->cancelPendingActions(keepingPausedMedia);
        w.advance(30.0);
        // When kept, the loop goes on to 6 tries with the one departure reset. When dropped, it
        // stays at 2 tries, a second reset runs and the record is gone.
        EXPECT_EQ(w.playback.resumeTimes.size(), keepingPausedMedia ? 6u : 2u);
        EXPECT_EQ(w.playback.resets, keepingPausedMedia ? 1 : 2);
        EXPECT_EQ(w.playback.record, keepingPausedMedia);
    }
}

TEST(ActionEngineTest, CancelStopsTheDepartureButNotThePermissionCheck) {
    EngineWorld w;
    w.settings->watchModeEnabled = true;
    w.settings->shieldModeEnabled = true;
    w.playback.pauseText = "Player state could not be read. Playback left unchanged.";
    w.runner.on(kLockShortcut, ScriptAnswer::text("", Seconds{2.0}));
    w.workspace.running = {"com.apple.shortcuts.events"};
    w.privacy.trusted = false;
    w.runner.on(ActionScripts::askPermissionProbe("com.apple.shortcuts.events"),
                ScriptAnswer::text("0", Seconds{30.0}));
    w.runner.on(kLockShortcutCheck, ScriptAnswer::text("true"));
    // A playback stall is posted before the departure, so the automation entry exists when the
    // cancel comes.
    w.notices.post(kStalled, "playback");
    w.engine->handleDeparture();
    w.advance(0.5);
    // The permission check starts at 0.5. Its probe needs 30 s, so it is still in flight at the
    // cancel.
    w.engine->checkAutomationPermissions();
    w.advance(0.1);
    auto permissionToken = w.engine->permissionCommand();
    ASSERT_NE(permissionToken, nullptr);

    w.engine->cancelPendingActions(false);
    w.advance(10.0);
    // The departure's lock token is cancelled, and its pause and lock texts are gone.
    EXPECT_TRUE(w.engine->activeCommand()->isCancelled());
    EXPECT_FALSE(w.hasStatus("pause"));
    EXPECT_FALSE(w.hasStatus("lock"));
    // The stall entry is not departure state, so it survives the cancel.
    EXPECT_TRUE(w.hasStatus("automation"));
    // The permission check keeps the same uncancelled token.
    EXPECT_EQ(w.engine->permissionCommand(), permissionToken);
    EXPECT_FALSE(permissionToken->isCancelled());
    // One reset from the departure and one from the cancel that does not keep paused media.
    EXPECT_EQ(w.playback.resets, 2);
    w.advance(40.0);  // the check goes on and reports
    // By about 50.6 s the probe has answered, and the check's report starts with the keyboard-lock
    // sentence.
    EXPECT_EQ(w.status("permissions").rfind("Keyboard lock backup is off.", 0), 0u);
}

}  // namespace
}  // namespace sentrel::test
