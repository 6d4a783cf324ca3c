/*
 * Drives AutomationWorker and AutomationLanes in virtual time through the AutomationWorld fixture,
 * checking each way a request can end: a reply, a time-out at the clamped time-out plus one
 * second, a five-second queue wait, eviction or drop by priority, preemption, refusal while a
 * stuck script wedges its lane, and refusal of oversized or already-cancelled requests. Most tests
 * submit callers, move time, then read each CallRecord's reply, code and time, together with the
 * diagnostics entries, the notices and the scripts the host actually ran. A few build a worker
 * directly to test resubmission from inside a completion and an injected execute on the lane
 * thread; the last test checks the raw priority mapping.
 */
#include <pthread.h>

#include <array>
#include <tuple>

#include "AutomationTestSupport.hpp"

namespace sentrel::automation_test {
namespace {

using P = AutomationPriority;

// Unregistered sources reply "ok" at once through the fallback, while "busy" runs until a test
// releases it, which lets occupy hold a lane as long as needed.
class AutomationWorkerTest : public AutomationWorld {
protected:
    AutomationWorkerTest() {
        host.setFallback(ScriptBehaviour::text("ok"));
        host.whenSourceIs("busy", ScriptBehaviour::text("busy done").hanging());
    }

    // Occupies `lane` with a script that runs until released (priority `action`, so that
    // nothing preempts it).
    std::shared_ptr<CallRecord> occupy(Lane lane, int timeout = 60) {
        // Settling lets the caller start and the lane pick up the script, so runningCount is 1
        // before the test queues anything behind it.
        auto call = submit("busy", timeout, P::action, lane);
        settle();
        EXPECT_EQ(host.runningCount(), 1u);
        return call;
    }
    void freeLane() {
        // Releasing "busy" and settling lets the queued requests run one after another with their
        // replies.
        host.release("busy");
        settle();
    }
};

TEST_F(AutomationWorkerTest, TimeOutIsClampedToOneToSixtySecondsAndTheDeadlineIsOneMore) {
    host.whenSourceIs("hang", ScriptBehaviour::noText().hanging());
    struct Case {
        int timeout;
        int clamped;
    };
    // Time-outs below 1 become 1 and above 60 become 60, and the caller is resumed one second
    // after that: for 600 the host runs with 60, the caller still waits at 60.5 and is resumed at
    // 61.
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{60, 60}, Case{600, 60}}) {
        SCOPED_TRACE(c.timeout);
        const double began = elapsed();
        auto call = submit("hang", c.timeout, P::action, Lane::lock);
        settle();
        // withTimeout shows the time-out the host was actually given, after clamping.
        ASSERT_EQ(host.calls().back().withTimeout, c.clamped);
        scheduler.advanceBy(Seconds{c.clamped + 0.5});
        EXPECT_FALSE(call->resumed());
        scheduler.advanceBy(Seconds{0.5});
        ASSERT_TRUE(call->resumed());
        EXPECT_DOUBLE_EQ(call->at - began, c.clamped + 1.0);
        EXPECT_EQ(call->reply, std::nullopt);
        EXPECT_EQ(call->code, -1712);
        EXPECT_EQ(host.runningCount(), 0u);  // the active procedure stopped the script
    }
}

TEST_F(AutomationWorkerTest, SourcesOverTheUtf8ByteLimitAreAnsweredWithNothingAndNoCode) {
    // 131,072 copies of a two-byte character make exactly 262,144 bytes, the same as the ASCII
    // case, so the limit is counted in UTF-8 bytes, not characters.
    std::string twoByteChars;
    for (int i = 0; i < 131'072; ++i)
        twoByteChars += "\xC3\xA9";  // é
    struct Case {
        const char* name;
        std::string source;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"exactly the limit", std::string(262'144, 'x'), true},
        {"one byte more", std::string(262'145, 'x'), false},
        {"limit in two-byte characters", twoByteChars, true},
        {"one byte over in two-byte characters", twoByteChars + "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto runsBefore = host.calls().size();
        auto call = submit(c.source, 5, P::action, Lane::playback);
        settle();
        ASSERT_TRUE(call->resumed());
        EXPECT_EQ(call->reply, c.accepted ? std::optional<std::string>("ok") : std::nullopt);
        // Accepted or refused for its size, the request leaves no code on its token, and no
        // refusal adds a diagnostic entry.
        EXPECT_EQ(call->code, std::nullopt);
        EXPECT_EQ(host.calls().size(), runsBefore + (c.accepted ? 1 : 0));
    }
    EXPECT_TRUE(diagnostics.events().empty());
}

TEST_F(AutomationWorkerTest, AnAlreadyCancelledTokenIsAnsweredAtOnceWithoutRunningTheScript) {
    auto token = newToken();
    token->cancel();
    auto call = submit("anything", 5, P::action, Lane::lock, token);
    settle();
    ASSERT_TRUE(call->resumed());
    EXPECT_EQ(call->reply, std::nullopt);
    EXPECT_EQ(call->code, std::nullopt);
    // The answer comes before any virtual time passes, and the host gets no call.
    EXPECT_EQ(call->at, 0.0);
    EXPECT_TRUE(host.calls().empty());
    EXPECT_TRUE(diagnostics.events().empty());
}

TEST_F(AutomationWorkerTest,
       ARequestStillWaitingAfterFiveSecondsGetsBusyOneThatStartedIsUnaffected) {
    // first runs from 0 to 3; second starts at 3, inside its 5 s queue wait, and replies at 7;
    // third is still waiting at 5 and is answered then, without its script ever running.
    host.whenSourceIs("first", ScriptBehaviour::text("1").after(Seconds{3}));
    host.whenSourceIs("second", ScriptBehaviour::text("2").after(Seconds{4}));
    auto first = submit("first", 10, P::action, Lane::lock);
    auto second = submit("second", 10, P::action, Lane::lock);
    auto third = submit("third", 10, P::action, Lane::lock);
    advanceTo(20);

    EXPECT_EQ(first->reply, "1");
    EXPECT_EQ(first->at, 3.0);
    EXPECT_EQ(second->reply, "2");  // started at 3, inside its queue wait
    EXPECT_EQ(second->at, 7.0);
    EXPECT_EQ(third->reply, std::nullopt);
    EXPECT_EQ(third->code, -27010);
    EXPECT_EQ(third->at, 5.0);
    // A queue-wait refusal sets a code but leaves the token uncancelled, unlike the drops and
    // evictions in the following tests.
    EXPECT_FALSE(third->token->isCancelled());
    EXPECT_EQ(scriptsRun(), (std::vector<std::string>{"first", "second"}));
    // Only the refusal is recorded, stamped at 5 s under the lock lane.
    EXPECT_EQ(diagnostics.events(),
              (std::vector<DiagnosticBuffer::Event>{{addSeconds(start, 5.0), Lane::lock, -27010}}));
}

TEST_F(AutomationWorkerTest, AnActionEvictsTheOldestNonActionFromAFullQueueAndAFourthActionIsBusy) {
    // With busy running, s1, s2 and a1 fill the queue at three waiting requests.
    auto busy = occupy(Lane::lock);
    auto s1 = submit("s1", 30, P::setup, Lane::lock);
    auto s2 = submit("s2", 30, P::setup, Lane::lock);
    auto a1 = submit("a1", 30, P::action, Lane::lock);
    settle();
    EXPECT_EQ(lanes.worker(Lane::lock).pendingCount(), 3u);

    // a2 evicts s1; an evicted request is cancelled and answered with nothing and no code, and it
    // leaves no diagnostic entry.
    auto a2 = submit("a2", 30, P::action, Lane::lock);
    settle();
    ASSERT_TRUE(s1->resumed());  // the lowest sequence that is not an action
    EXPECT_EQ(s1->reply, std::nullopt);
    EXPECT_EQ(s1->code, std::nullopt);
    EXPECT_TRUE(s1->token->isCancelled());
    EXPECT_FALSE(s2->resumed());

    auto a3 = submit("a3", 30, P::action, Lane::lock);
    settle();
    EXPECT_TRUE(s2->resumed());
    EXPECT_EQ(s2->code, std::nullopt);

    // All three waiting requests are now actions, so a4 has nothing to evict and is refused at
    // once with -27010, the only code recorded.
    auto a4 = submit("a4", 30, P::action, Lane::lock);
    settle();
    ASSERT_TRUE(a4->resumed());
    EXPECT_EQ(a4->reply, std::nullopt);
    EXPECT_EQ(a4->code, -27010);
    EXPECT_EQ(recordedCodes(), (std::vector<std::int32_t>{-27010}));

    freeLane();
    // Releasing busy runs the three surviving actions in arrival order; neither setup script was
    // ever sent.
    EXPECT_EQ(scriptsRun(), (std::vector<std::string>{"busy", "a1", "a2", "a3"}));
    for (const auto& call : {a1, a2, a3})
        EXPECT_EQ(call->reply, "ok");
}

TEST_F(AutomationWorkerTest, AnActionDropsWaitingResumesAndPreemptsARunningResumeOrSetupScript) {
    host.whenSourceIs("running", ScriptBehaviour::text("never").hanging());
    struct Case {
        AutomationPriority running;
        bool preempted;
    };
    // Each case leaves a script running on playback at one priority, queues r1, r2 and s1 behind
    // it, then submits an action: a running resume or setup script is preempted with -128, a
    // running action is left to finish.
    for (const Case c : {Case{P::resume, true}, Case{P::setup, true}, Case{P::action, false}}) {
        SCOPED_TRACE(static_cast<int>(c.running));
        auto running = submit("running", 30, c.running, Lane::playback);
        settle();
        auto r1 = submit("r1", 30, P::resume, Lane::playback);
        auto r2 = submit("r2", 30, P::resume, Lane::playback);
        auto s1 = submit("s1", 30, P::setup, Lane::playback);
        settle();
        auto action = submit("action", 30, P::action, Lane::playback);
        settle();

        // Both waiting resumes are dropped and cancelled, with no code, whatever is running; s1
        // stays queued.
        for (const auto& dropped : {r1, r2}) {
            ASSERT_TRUE(dropped->resumed());
            EXPECT_EQ(dropped->reply, std::nullopt);
            EXPECT_EQ(dropped->code, std::nullopt);
            EXPECT_TRUE(dropped->token->isCancelled());
        }
        EXPECT_TRUE(running->resumed() == c.preempted);
        if (c.preempted) {
            EXPECT_EQ(running->reply, std::nullopt);
            EXPECT_EQ(running->code, -128);
            EXPECT_EQ(action->reply, "ok");  // ran next, before the setup request
            EXPECT_EQ(s1->reply, "ok");
        } else {
            // The running action is not preempted, so the new action waits until it is released
            // and its "never" reply comes back.
            host.release("running");
            settle();
            EXPECT_EQ(running->reply, "never");
            EXPECT_EQ(action->reply, "ok");
        }
        EXPECT_EQ(host.runningCount(), 0u);
    }
    EXPECT_TRUE(diagnostics.events().empty());  // drops are not recorded, -128 never
}

TEST_F(AutomationWorkerTest, ASetupArrivalDropsOnlyCancelledAndPastDeadlineRequests) {
    // A token that has run once keeps its deadline; reused, it can go stale while waiting.
    auto reused = newToken();
    auto earlier = submit("earlier", 1, P::setup, Lane::playback, reused);
    settle();
    ASSERT_EQ(earlier->reply, "ok");
    ASSERT_TRUE(reused->deadline().has_value());  // now + 2 s

    auto busy = occupy(Lane::lock);
    auto r1 = submit("r1", 30, P::resume, Lane::lock);
    auto stale = submit("stale", 30, P::setup, Lane::lock, reused);
    settle();
    // r1 is cancelled only after it is queued; the next setup arrival is what answers it.
    r1->token->cancel();
    auto s1 = submit("s1", 30, P::setup, Lane::lock);
    settle();
    ASSERT_TRUE(r1->resumed());
    EXPECT_EQ(r1->code, std::nullopt);
    EXPECT_FALSE(stale->resumed());  // its deadline is still ahead

    // At 3 s the reused token's 2 s deadline is behind it, though stale has used only 3 s of its 5
    // s queue wait, so s2's arrival drops it.
    advanceTo(3.0);
    auto s2 = submit("s2", 30, P::setup, Lane::lock);
    settle();
    ASSERT_TRUE(stale->resumed());
    EXPECT_EQ(stale->reply, std::nullopt);
    EXPECT_EQ(stale->code, std::nullopt);
    EXPECT_TRUE(stale->token->isCancelled());
    // s1, uncancelled and with its deadline ahead, survives both setup arrivals.
    EXPECT_FALSE(s1->resumed());

    freeLane();
    EXPECT_EQ(s1->reply, "ok");
    EXPECT_EQ(s2->reply, "ok");
    // Only "earlier" and the surviving requests reach the host; r1 and stale are never sent.
    EXPECT_EQ(scriptsRun(), (std::vector<std::string>{"earlier", "busy", "s1", "s2"}));
}

TEST_F(AutomationWorkerTest, HigherPrioritiesRunFirstAndEqualPrioritiesInArrivalOrder) {
    struct Case {
        std::vector<std::pair<std::string, AutomationPriority>> submitted;
        std::vector<std::string> runOrder;
    };
    // Priorities rank action above setup above resume; within one priority, requests run by
    // arrival, so a1 and a2 both run before s1.
    const std::vector<Case> cases = {
        {{{"s1", P::setup}, {"s2", P::setup}, {"a1", P::action}}, {"a1", "s1", "s2"}},
        {{{"r1", P::resume}, {"r2", P::resume}, {"s1", P::setup}}, {"s1", "r1", "r2"}},
        {{{"a1", P::action}, {"s1", P::setup}, {"a2", P::action}}, {"a1", "a2", "s1"}},
    };
    for (const auto& c : cases) {
        // Each case occupies the lane again and compares only the scripts run since, so earlier
        // cases do not leak into the order.
        auto busy = occupy(Lane::playback);
        const auto runsBefore = host.calls().size();
        for (const auto& [source, priority] : c.submitted)
            submit(source, 30, priority, Lane::playback);
        settle();
        freeLane();
        std::vector<std::string> order;
        for (auto i = runsBefore; i < host.calls().size(); ++i)
            order.push_back(host.calls()[i].source);
        EXPECT_EQ(order, c.runOrder);
    }
}

TEST_F(AutomationWorkerTest, TheCallerGetsTheReplyBeforeTheDeadlineAndNothingWithMinus1712After) {
    struct Case {
        const char* name;
        ScriptBehaviour behaviour;
        std::optional<std::string> reply;
        std::optional<std::int32_t> code;
        double at;
    };
    // With a 5 s time-out the deadline is 6 s: a reply at 5.5 from a script that ignores its
    // time-out still reaches the caller, one at exactly 6 loses to the deadline, and a script that
    // does not ignore it is cut off at 5 with -1712.
    const std::vector<Case> cases = {
        {"replies inside the time-out", ScriptBehaviour::text("done").after(Seconds{4}), "done",
         std::nullopt, 4.0},
        {"replies between time-out and deadline",
         ScriptBehaviour::text("done").after(Seconds{5.5}).ignoringWithTimeout(), "done",
         std::nullopt, 5.5},
        {"an Apple Event outlasts with timeout", ScriptBehaviour::text("late").after(Seconds{8}),
         std::nullopt, -1712, 5.0},
        {"replies right at the deadline",
         ScriptBehaviour::text("late").after(Seconds{6}).ignoringWithTimeout(), std::nullopt, -1712,
         6.0},
        {"hangs until the active procedure stops it", ScriptBehaviour::text("late").hanging(),
         std::nullopt, -1712, 6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.whenSourceIs(c.name, c.behaviour);
        const double began = elapsed();
        auto call = submit(c.name, 5, P::action, Lane::lock);
        // Twenty seconds covers every case; each is checked against the moment its caller was
        // resumed.
        scheduler.advanceBy(Seconds{20});
        ASSERT_TRUE(call->resumed());
        EXPECT_EQ(call->reply, c.reply);
        EXPECT_EQ(call->code, c.code);
        EXPECT_DOUBLE_EQ(call->at - began, c.at);
        EXPECT_EQ(host.runningCount(), 0u);
    }
    EXPECT_TRUE(notices.empty());  // nothing overran its time-out by the stall grace
}

TEST_F(AutomationWorkerTest, AStuckScriptWedgesItsLaneUntilItReturns) {
    struct Case {
        Lane lane;
        const char* laneName;
        const char* body;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {Lane::lock, "lock", "Shield cannot lock until automation recovers. Lock manually.",
         "Shield cannot lock: automation stalled. Wait for recovery or relaunch Sentrel."},
        {Lane::playback, "playback",
         "Watch cannot pause until automation recovers. Pause manually.",
         "Watch cannot pause: automation stalled. Wait for recovery or relaunch Sentrel."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.laneName);
        // Each case measures from its own t0, since virtual time carries on from the case before.
        const double t0 = elapsed();
        notices.clear();
        const auto recordedBefore = diagnostics.events().size();
        host.whenSourceIs("stuck", ScriptBehaviour::text("late").stuck());
        // With a 5 s time-out the stuck caller is resumed at 6 with -1712 while its script goes
        // on; the lane counts as wedged only at 8, the time-out plus the 3 s stall grace.
        auto stuck = submit("stuck", 5, P::action, c.lane);
        scheduler.advanceBy(Seconds{4});
        auto waiting = submit("waiting", 5, P::setup, c.lane);  // its queue wait ends after t0+8
        scheduler.advanceBy(Seconds{1.9});
        EXPECT_FALSE(stuck->resumed());

        scheduler.advanceBy(Seconds{0.1});
        ASSERT_TRUE(stuck->resumed());
        EXPECT_EQ(stuck->code, -1712);
        EXPECT_DOUBLE_EQ(stuck->at - t0, 6.0);
        EXPECT_FALSE(lanes.worker(c.lane).isWedged());

        // At 8 the stall is declared: the waiting request, whose queue wait would end at 9, is
        // refused with -27013 instead, and one stall notice and one user notification go out for
        // this lane.
        scheduler.advanceBy(Seconds{2});
        ASSERT_TRUE(waiting->resumed());
        EXPECT_EQ(waiting->code, -27013);
        EXPECT_DOUBLE_EQ(waiting->at - t0, 8.0);
        // For a stall, the token's failure message is the lane's own text; neither argument
        // appears in it.
        EXPECT_EQ(waiting->token->failureMessage("Player", "fallback"), c.failure);
        EXPECT_TRUE(lanes.worker(c.lane).isWedged());
        EXPECT_EQ(notices, (std::vector<Notice>{{"SentrelAutomationStalled", c.laneName, t0 + 8}}));
        ASSERT_FALSE(notifier.delivered().empty());
        EXPECT_EQ(notifier.delivered().back(),
                  (sim::RecordingUserNotifier::Delivered{
                      std::string("SentrelAutomationStalled-") + c.laneName,
                      "Sentrel automation stalled", c.body}));

        // Refused at once while wedged; the script is never sent.
        scheduler.advanceBy(Seconds{1});
        auto refused = submit("refused", 5, P::action, c.lane);
        settle();
        ASSERT_TRUE(refused->resumed());
        EXPECT_EQ(refused->code, -27013);
        EXPECT_DOUBLE_EQ(refused->at - t0, 9.0);
        // A refusal later than the buffer's repeat window gets an entry of its own.
        scheduler.advanceBy(Seconds{1.5});
        auto refusedLater = submit("refused", 5, P::action, c.lane);
        settle();
        ASSERT_TRUE(refusedLater->resumed());
        EXPECT_EQ(refusedLater->code, -27013);

        // The report shows the lane's story, each entry under its lane: the stuck request's
        // time-out, the stall (the stuck and the waiting request, one entry as close repeats),
        // and the later refusal.
        const auto events = diagnostics.events();
        // Guards the offset used below, which must not pass the end of events.
        ASSERT_GE(events.size(), recordedBefore);
        std::vector<std::pair<std::int32_t, double>> recorded;
        for (auto it = events.begin() + static_cast<std::ptrdiff_t>(recordedBefore);
             it != events.end(); ++it) {
            EXPECT_EQ(it->lane, c.lane);
            recorded.emplace_back(it->code, secondsBetween(start, it->at) - t0);
        }
        // The refusal at 9, 1 s after the stall's entry on the same lane, folds into it; the one
        // at 10.5 is far enough to get its own entry.
        EXPECT_EQ(recorded, (std::vector<std::pair<std::int32_t, double>>{
                                {-1712, 6.0}, {-27013, 8.0}, {-27013, 10.5}}));

        // At 20 the stuck script is let go; the lane recovers with a notice at that time, and the
        // stuck caller, already answered at 6, is not resumed again.
        scheduler.advanceBy(Seconds{9.5});
        host.release("stuck");
        settle();
        EXPECT_FALSE(lanes.worker(c.lane).isWedged());
        EXPECT_EQ(notices.back(), (Notice{"SentrelAutomationRecovered", c.laneName, t0 + 20}));
        EXPECT_EQ(stuck->resumptions, 1);

        auto after = submit("after", 5, P::action, c.lane);
        settle();
        EXPECT_EQ(after->reply, "ok");
        const auto sources = scriptsRun();
        // Neither refused request nor the waiting one reached the host.
        EXPECT_EQ(std::count(sources.begin(), sources.end(), "refused"), 0);
        EXPECT_EQ(std::count(sources.begin(), sources.end(), "waiting"), 0);
    }
    // Each lane's stall delivered one user notification; recovery delivered none.
    EXPECT_EQ(notifier.delivered().size(), 2u);
}

// The report keeps the stall and the refusals while wedged as entries of their own. With no
// request waiting, the stall's entry comes from the stuck request alone; an entry of another
// lane in between keeps a refusal inside the repeat window from folding into the stall's.
TEST_F(AutomationWorkerTest, TheReportHasTheStallOfTheStuckRequestAndEachRefusalWhileWedged) {
    host.whenSourceIs("stuck", ScriptBehaviour::text("late").stuck());
    host.whenSourceIs("fails", ScriptBehaviour::error(-600));
    const double t0 = elapsed();
    auto stuck = submit("stuck", 5, P::action, Lane::lock);
    // By 8.5 the lock lane has been wedged since 8 (time-out 5 plus grace 3) with no request
    // waiting, so the stall's entry at 8 comes from the stuck request alone.
    scheduler.advanceBy(Seconds{8.5});
    ASSERT_TRUE(lanes.worker(Lane::lock).isWedged());
    auto other = submit("fails", 5, P::action, Lane::playback);
    settle();
    ASSERT_EQ(other->code, -600);
    scheduler.advanceBy(Seconds{0.5});
    auto refused = submit("refused", 5, P::action, Lane::lock);
    settle();
    ASSERT_EQ(refused->code, -27013);

    std::vector<std::tuple<Lane, std::int32_t, double>> recorded;
    for (const auto& event : diagnostics.events())
        recorded.emplace_back(event.lane, event.code, secondsBetween(start, event.at) - t0);
    EXPECT_EQ(recorded,
              (std::vector<std::tuple<Lane, std::int32_t, double>>{{Lane::lock, -1712, 6.0},
                                                                   {Lane::lock, -27013, 8.0},
                                                                   {Lane::playback, -600, 8.5},
                                                                   {Lane::lock, -27013, 9.0}}));

    host.release("stuck");
    settle();
    EXPECT_TRUE(stuck->resumed());
}

TEST_F(AutomationWorkerTest, TheConsentLaneTimesOutAHeldPromptButNeverWedges) {
    // Prompts stay unanswered until answerPrompts, so the asking probe holds the consent lane as a
    // stuck script would.
    host.holdPrompts(true);
    host.setPermission("com.apple.Music", 0);
    auto prompt =
        submit("SENTREL_PERMISSION_PROBE|ask|com.apple.Music", 5, P::setup, Lane::consent);
    advanceTo(4);
    ASSERT_EQ(host.waitingPromptCount(), 1u);
    // Named "playback" by its caller, but an asking probe always goes to "consent".
    auto waiting =
        submit("SENTREL_PERMISSION_PROBE|ask|com.apple.Safari", 5, P::setup, Lane::playback);
    // At 6 the prompt's caller gets -1712, one second past its 5 s time-out, while the prompt
    // itself is still held.
    advanceTo(6);
    ASSERT_TRUE(prompt->resumed());
    EXPECT_EQ(prompt->code, -1712);

    // The waiting probe, queued at 4, runs out its 5 s queue wait at 9 with -27010; consent has no
    // stall watchdog, so no stall, notice or notification follows.
    advanceTo(15);
    ASSERT_TRUE(waiting->resumed());
    EXPECT_EQ(waiting->code, -27010);  // its queue wait, not a stall
    EXPECT_DOUBLE_EQ(waiting->at, 9.0);
    EXPECT_EQ(waiting->token->stalledLane(), Lane::consent);
    EXPECT_FALSE(lanes.worker(Lane::consent).isWedged());
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(notifier.delivered().empty());
    EXPECT_FALSE(lanes.isStarted(Lane::playback));

    host.answerPrompts();
    settle();
    // Answering the held prompt does not resume its caller a second time.
    EXPECT_EQ(prompt->resumptions, 1);
    auto next =
        submit("SENTREL_PERMISSION_PROBE|check|com.apple.Music", 5, P::setup, Lane::consent);
    settle();
    // The check replies with the permission value set at the start, as text.
    EXPECT_EQ(next->reply, "0");
    EXPECT_TRUE(notices.empty());
}

TEST_F(AutomationWorkerTest, AStallTimerThatFiresAfterItsRequestFinishedDoesNothing) {
    host.whenSourceIs("quick",
                      ScriptBehaviour::text("quick").after(Seconds{1.5}).ignoringWithTimeout());
    host.whenSourceIs("long", ScriptBehaviour::text("long").after(Seconds{10}));
    auto quick = submit("quick", 1, P::action, Lane::lock);  // its stall timer is due at 4
    auto slow = submit("long", 30, P::action, Lane::lock);   // running from 1.5 to 11.5
    // At 4 the quick request's stall timer fires while long runs on the same lane; because its own
    // request has ended, the lane stays unwedged.
    advanceTo(11);
    EXPECT_EQ(quick->reply, "quick");
    EXPECT_FALSE(slow->resumed());
    EXPECT_FALSE(lanes.worker(Lane::lock).isWedged());
    advanceTo(12);
    EXPECT_EQ(slow->reply, "long");
    EXPECT_TRUE(notices.empty());
}

// A caller that submits again to the same lane the moment it is told the lane was busy must
// not deadlock: completing a request never runs the caller under a worker, request or token
// lock; the resumption is posted to the caller's executor.
Async<void> resubmitAfterBusy(const Clock* clock, AutomationRunner* runner,
                              std::vector<std::string>* log) {
    // One token serves both calls, so the second run starts from a token that already holds
    // -27010.
    auto token = std::make_shared<AutomationCancellation>(*clock);
    auto first = co_await runner->run("queued", 30, token, P::setup, Lane::consent);
    // value_or(0) prints 0 when no code is set, so the line shows both the missing reply and the
    // queue-wait code.
    log->push_back("first " + first.value_or("nothing") + " " +
                   std::to_string(token->code().value_or(0)));
    auto second = co_await runner->run("again", 30, token, P::setup, Lane::consent);
    log->push_back("second " + second.value_or("nothing"));
}

TEST_F(AutomationWorkerTest, ACallerResubmittingToTheSameLaneAfterBusyDoesNotDeadlock) {
    auto busy = occupy(Lane::consent);
    std::vector<std::string> steps;
    auto task =
        Task<void>::start(scheduler.mainShared(), resubmitAfterBusy(&scheduler, &lanes, &steps));
    // The first call's 5 s queue wait runs out at 5; its continuation submits "again" at once,
    // which ends up waiting behind busy instead of blocking.
    advanceTo(5);
    EXPECT_EQ(steps, (std::vector<std::string>{"first nothing -27010"}));
    EXPECT_EQ(lanes.worker(Lane::consent).pendingCount(), 1u);
    freeLane();
    // Freeing the lane runs "again" with the fallback reply, and the coroutine finishes.
    EXPECT_EQ(steps, (std::vector<std::string>{"first nothing -27010", "second ok"}));
    EXPECT_TRUE(task.isFinished());
}

// The worker itself never holds its mutex while it resumes a caller, so even a continuation
// that submits again inline on the completing thread goes through, on every path: refusal at
// submission, the time-out timer, the stall of the running script and the refusal while wedged.
TEST_F(AutomationWorkerTest, EveryCompletionPathReleasesTheWorkerBeforeResuming) {
    // A worker made directly, outside lanes, with default options; its continuations are plain
    // callbacks run on the thread that completes each request.
    auto worker = AutomationWorker::create("lock", services(), {});
    host.whenSourceIs("stuck", ScriptBehaviour::text("late").stuck());
    // Completions can come from different threads, so each write to seen goes through this mutex.
    std::mutex mutex;
    std::vector<std::string> seen;
    auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(what));
    };
    auto resubmitting = [&](std::string name) {
        // name is captured by value, since the outer lambda's parameter is gone by the time the
        // callback runs.
        return [&, name](std::optional<std::string>) {
            note(name);
            worker->enqueue("follow-up of " + name, 30, newToken(), P::action,
                            [&, name](std::optional<std::string>) { note("follow-up " + name); });
        };
    };
    // The stuck script gives its caller the time-out path and then wedges the worker; queued waits
    // behind it, and the cancelled token is answered at submission.
    worker->enqueue("stuck", 2, newToken(), P::action, resubmitting("running"));
    settle();
    worker->enqueue("queued", 30, newToken(), P::setup, resubmitting("queued"));
    auto cancelled = newToken();
    cancelled->cancel();
    worker->enqueue("x", 30, cancelled, P::action, resubmitting("cancelled"));
    advanceTo(10);  // time-out at 3, stall at 5
    EXPECT_TRUE(worker->isWedged());
    host.release("stuck");
    settle();
    // After the release, a minute is enough for every follow-up still queued to run and complete
    // before shutdown.
    scheduler.advanceBy(Seconds{60});
    worker->shutdown();

    std::lock_guard lock(mutex);
    // Sorting removes the thread-dependent order; the exact match shows each callback and each
    // follow-up ran once.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
              (std::vector<std::string>{"cancelled", "follow-up cancelled", "follow-up queued",
                                        "follow-up running", "queued", "running"}));
}

TEST_F(AutomationWorkerTest, LanesStartOnFirstUseWithTheirThreadNames) {
    for (Lane lane : {Lane::playback, Lane::lock, Lane::consent})
        EXPECT_FALSE(lanes.isStarted(lane));
    // A checking probe named for lock runs there and starts only that lane.
    auto check = submit("SENTREL_PERMISSION_PROBE|check|com.apple.Safari", 5, P::setup, Lane::lock);
    settle();
    EXPECT_TRUE(lanes.isStarted(Lane::lock));
    EXPECT_FALSE(lanes.isStarted(Lane::consent));  // only asking probes go there
    EXPECT_EQ(check->token->stalledLane(), Lane::lock);
    // The host is asked about the permission once, with the bundle, false and the name of the lane
    // that ran the probe.
    EXPECT_EQ(host.permissionCalls(),
              (std::vector<sim::PermissionCall>{{"com.apple.Safari", false, "lock"}}));

    const std::array<std::pair<Lane, const char*>, 3> names = {{
        {Lane::playback, "Sentrel entitled Apple Events playback"},
        {Lane::lock, "Sentrel entitled Apple Events lock"},
        {Lane::consent, "Sentrel entitled Apple Events consent"},
    }};
    for (const auto& [lane, name] : names) {
        EXPECT_EQ(lanes.worker(lane).threadName(), name);
        // The OS thread name has to fit the 16-byte buffer, less its terminator, that the
        // injected-execute test reads back with pthread_getname_np.
        EXPECT_LE(lanes.worker(lane).osThreadName().size(), 15u);
        // Only consent lacks the stall watchdog, which is why a held prompt there does not wedge
        // it.
        EXPECT_EQ(lanes.worker(lane).hasStallWatchdog(), lane != Lane::consent);
        EXPECT_EQ(lanes.worker(lane).queueWait(), 5.0);
        EXPECT_EQ(lanes.worker(lane).stallGrace(), 3.0);
    }
}

TEST_F(AutomationWorkerTest, AnInjectedExecuteReplacesScriptExecutionOnTheLaneThread) {
    std::string threadName;
    AutomationWorker::Options options;
    // Records the OS name of the thread the source runs on, so the test can tell it ran on the
    // lane thread.
    options.injectedExecute = [&](const std::string& source) -> std::optional<std::string> {
        std::array<char, 16> name{};
        pthread_getname_np(pthread_self(), name.data(), name.size());
        threadName = name.data();
        return "injected " + source;
    };
    auto worker = AutomationWorker::create("playback", services(), options);
    auto token = newToken();
    token->setCode(-600);  // left from an earlier attempt
    std::optional<std::string> reply;
    worker->enqueue("tell application \"Music\" to pause", 5, token, P::action,
                    [&](std::optional<std::string> r) { reply = std::move(r); });
    settle();
    worker->shutdown();
    EXPECT_EQ(reply, "injected tell application \"Music\" to pause");
    // A reply from the injected execute clears the code left on the token.
    EXPECT_EQ(token->code(), std::nullopt);
    EXPECT_EQ(threadName, worker->osThreadName());
    // Neither the host nor the system log sees the script.
    EXPECT_TRUE(host.calls().empty());
    EXPECT_TRUE(log.systemLines().empty());
}

TEST(AutomationPriorityTest, RawValuesOrderThePriorities) {
    // Raw values rise with priority, 0 resume, 1 setup, 2 action, while 3 and -1 map to nothing.
    EXPECT_EQ(automationPriorityFromRawValue(0), AutomationPriority::resume);
    EXPECT_EQ(automationPriorityFromRawValue(1), AutomationPriority::setup);
    EXPECT_EQ(automationPriorityFromRawValue(2), AutomationPriority::action);
    EXPECT_EQ(automationPriorityFromRawValue(3), std::nullopt);
    EXPECT_EQ(automationPriorityFromRawValue(-1), std::nullopt);
}

}  // namespace
}  // namespace sentrel::automation_test
