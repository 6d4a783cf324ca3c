/*
 * Tests how a submitted script runs in the simulated automation world, from the caller's reply and
 * code to the system log lines and recorded diagnostic codes. runOne snapshots the sizes of the
 * log and diagnostics, submits, settles, and keeps only the entries added after the snapshot, so
 * each case sees only its own output. The cases cover each kind of script outcome, the timeout
 * wrapper and its clamp, a missing runtime, permission probes and malformed ones, token reuse,
 * cancellation, hanging and stuck scripts, and osaActiveProc on its own.
 */
#include "core/actions/ScriptExecution.hpp"

#include "AutomationTestSupport.hpp"

namespace sentrel::automation_test {
namespace {

using P = AutomationPriority;

// AutomationWorld supplies the scheduler, log, diagnostics, simulated host, submit, settle,
// recordedCodes and newToken used here.
class ScriptExecutionTest : public AutomationWorld {
protected:
    // Runs one script on `lane` and gives what the caller saw; the log lines and recorded codes
    // it added are left in `newLogLines` and `newCodes`.
    std::shared_ptr<CallRecord> runOne(std::string source, int timeout = 5,
                                       Lane lane = Lane::playback,
                                       std::shared_ptr<AutomationCancellation> token = nullptr) {
        // Apart in time, so that the buffer never folds a repeated code into the one before.
        scheduler.advanceBy(Seconds{3});
        // Both sizes are taken before submitting, so the slices below start at the first entry
        // this run added; this relies on both lists only growing.
        const auto linesBefore = log.systemLines().size();
        const auto codesBefore = diagnostics.events().size();
        // Every run goes in at setup priority, whatever the lane.
        auto call = submit(std::move(source), timeout, P::setup, lane, std::move(token));
        // For a hanging or stuck script this returns with the call still unresumed; the later
        // tests depend on that.
        settle();
        const auto lines = log.systemLines();
        // Iterator arithmetic needs a signed offset, hence the cast from the unsigned size.
        newLogLines.assign(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end());
        const auto codes = recordedCodes();
        newCodes.assign(codes.begin() + static_cast<std::ptrdiff_t>(codesBefore), codes.end());
        return call;
    }

    // Overwritten on every runOne, so they only ever describe the latest run.
    std::vector<std::string> newLogLines;
    std::vector<std::int32_t> newCodes;
};

// The two lines a normal run on the playback lane adds: the runtime line first, then the abort
// hook install with code 0.
const std::string kRuntimeLine = "Sentrel OSAKit runtime threadSafe=1 lane=playback";
const std::string kInstalledLine = "Sentrel OSA active callback install code=0 lane=playback";

TEST_F(ScriptExecutionTest, EachKindOfOutcomeGivesItsReplyCodeAndLogLines) {
    struct Case {
        const char* name;
        ScriptBehaviour behaviour;
        std::optional<std::string> reply;
        std::optional<std::int32_t> code;
        std::vector<std::string> logLines;
    };
    // The "no result" and "error without a number" outcomes both end with -27012, but only a
    // script error adds the failure line. When the hook install fails, its code (-4 here) becomes
    // the call's code and no failure line follows.
    const std::vector<Case> cases = {
        {"text",
         ScriptBehaviour::text("playing"),
         "playing",
         std::nullopt,
         {kRuntimeLine, kInstalledLine}},
        {"empty text", ScriptBehaviour::text(""), "", std::nullopt, {kRuntimeLine, kInstalledLine}},
        {"true",
         ScriptBehaviour::boolean(true),
         "true",
         std::nullopt,
         {kRuntimeLine, kInstalledLine}},
        {"false",
         ScriptBehaviour::boolean(false),
         "false",
         std::nullopt,
         {kRuntimeLine, kInstalledLine}},
        {"result without text",
         ScriptBehaviour::noText(),
         std::nullopt,
         std::nullopt,
         {kRuntimeLine, kInstalledLine}},
        {"no result",
         ScriptBehaviour::noResult(),
         std::nullopt,
         -27012,
         {kRuntimeLine, kInstalledLine}},
        {"error with a number",
         ScriptBehaviour::error(-1743),
         std::nullopt,
         -1743,
         {kRuntimeLine, kInstalledLine, "Sentrel app Apple Event failed code=-1743"}},
        {"error without a number",
         ScriptBehaviour::errorWithoutNumber(),
         std::nullopt,
         -27012,
         {kRuntimeLine, kInstalledLine, "Sentrel app Apple Event failed code=-27012"}},
        {"abort hook not installed",
         ScriptBehaviour::notInstalled(-4),
         std::nullopt,
         -4,
         {kRuntimeLine, "Sentrel OSA active callback install code=-4 lane=playback"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The behaviour is keyed by the case name, and runOne sends that same name as the source,
        // so each case gets its own behaviour.
        host.whenSourceIs(c.name, c.behaviour);
        auto call = runOne(c.name);
        // ASSERT inside the loop ends the whole test, not just this case.
        ASSERT_TRUE(call->resumed());
        EXPECT_EQ(call->reply, c.reply);
        EXPECT_EQ(call->code, c.code);
        EXPECT_EQ(newLogLines, c.logLines);
        // A code is recorded exactly when the call ends with one; a run that succeeds records
        // nothing.
        EXPECT_EQ(newCodes,
                  c.code ? std::vector<std::int32_t>{*c.code} : std::vector<std::int32_t>{});
    }
}

TEST_F(ScriptExecutionTest, TheScriptIsWrappedInTheClampedTimeOut) {
    host.setFallback(ScriptBehaviour::text("ok"));
    const std::string script = "tell application \"Music\"\nplayer state as text\nend tell";
    // 3 seconds is inside the allowed range and passes through unchanged, while 99 is clamped to
    // 60.
    runOne(script, 3);
    runOne(script, 99);
    const auto calls = host.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The wrapper adds one header line and one closing line around the unchanged source text.
    EXPECT_EQ(calls[0].wrappedSource, "with timeout of 3 seconds\n" + script + "\nend timeout");
    EXPECT_EQ(calls[1].wrappedSource, "with timeout of 60 seconds\n" + script + "\nend timeout");
    EXPECT_EQ(calls[0].lane, "playback");
    // wrapScript on its own gives the same form as the wrapping applied during a run.
    EXPECT_EQ(wrapScript("x", 3), "with timeout of 3 seconds\nx\nend timeout");
}

TEST_F(ScriptExecutionTest, WithoutAUsableRuntimeNothingIsSent) {
    // With the runtime unavailable, the call ends with -27011, the host is never called, and no
    // runtime or hook line is logged.
    host.setAvailable(false);
    auto call = runOne("tell application \"Music\" to pause");
    EXPECT_EQ(call->reply, std::nullopt);
    EXPECT_EQ(call->code, -27011);
    EXPECT_EQ(newCodes, (std::vector<std::int32_t>{-27011}));
    EXPECT_TRUE(newLogLines.empty());
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(ScriptExecutionTest, PermissionProbesAskTheCheckAndReplyWithTheStatus) {
    // The host answers each bundle id with a fixed status; 0 stands for a granted check here, and
    // the other values pass through as they are.
    host.setPermission("com.apple.Safari", 0);
    host.setPermission("com.apple.Music", -1743);
    host.setPermission("com.spotify.client", -600);
    host.setPermission("com.apple.shortcuts.events", -1744);
    struct Case {
        std::string source;
        Lane lane;  // where it ran
        sim::PermissionCall check;
        std::string reply;
    };
    // An "ask" probe is moved to the consent lane and a "check" probe stays on playback, even
    // though runOne submits all four on playback.
    const std::vector<Case> cases = {
        {"SENTREL_PERMISSION_PROBE|check|com.apple.Safari",
         Lane::playback,
         {"com.apple.Safari", false, "playback"},
         "0"},
        {"SENTREL_PERMISSION_PROBE|ask|com.apple.Music",
         Lane::consent,
         {"com.apple.Music", true, "consent"},
         "-1743"},
        {"SENTREL_PERMISSION_PROBE|check|com.spotify.client",
         Lane::playback,
         {"com.spotify.client", false, "playback"},
         "-600"},
        {"SENTREL_PERMISSION_PROBE|ask|com.apple.shortcuts.events",
         Lane::consent,
         {"com.apple.shortcuts.events", true, "consent"},
         "-1744"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto call = runOne(c.source);
        ASSERT_TRUE(call->resumed());
        EXPECT_EQ(call->reply, c.reply);
        // The status comes back as the reply text. 0 leaves no code, and any other value is both
        // the reply and the code, so "-600" gives reply "-600" and code -600.
        const auto status = std::stoi(c.reply);
        EXPECT_EQ(call->code, status == 0 ? std::nullopt : std::optional<std::int32_t>(status));
        // The lane is read back from the call's token and shows where the probe actually ran.
        EXPECT_EQ(call->token->stalledLane(), c.lane);
        // Each permission check carries the bundle id, whether it asked, and the lane name.
        EXPECT_EQ(host.permissionCalls().back(), c.check);
        // A probe logs one permission line and nothing else: no runtime line and no hook line.
        const std::string logLine =
            "Sentrel app permission target=" + c.check.bundleId + " code=" + c.reply;
        EXPECT_EQ(newLogLines, std::vector<std::string>{logLine});
        EXPECT_EQ(newCodes,
                  status == 0 ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{status});
    }
    EXPECT_TRUE(host.calls().empty());  // probes are never compiled as scripts
}

TEST_F(ScriptExecutionTest, MalformedProbesGetMinus50WithoutAskingOrLogging) {
    // Rejected probes: an empty bundle id, an extra field, an unknown verb, the verb in upper
    // case, and bundle ids the parser does not accept, including a difference only in letter case.
    for (const std::string source : {
             "SENTREL_PERMISSION_PROBE|ask|",
             "SENTREL_PERMISSION_PROBE|check|",
             "SENTREL_PERMISSION_PROBE|check|com.apple.Safari|extra",
             "SENTREL_PERMISSION_PROBE|maybe|com.apple.Safari",
             "SENTREL_PERMISSION_PROBE|CHECK|com.apple.Safari",
             "SENTREL_PERMISSION_PROBE|check|com.example.Other",
             "SENTREL_PERMISSION_PROBE|check|com.apple.safari",
             "SENTREL_PERMISSION_PROBE|",
         }) {
        SCOPED_TRACE(source);
        auto call = runOne(source);
        ASSERT_TRUE(call->resumed());
        EXPECT_EQ(call->reply, std::nullopt);
        EXPECT_EQ(call->code, -50);
        EXPECT_EQ(newCodes, std::vector<std::int32_t>{-50});
        EXPECT_TRUE(newLogLines.empty());
        // The parser on its own agrees with the run, which rejects each probe before asking the
        // host anything.
        EXPECT_FALSE(parsePermissionProbe(source).has_value());
    }
    EXPECT_TRUE(host.permissionCalls().empty());
    EXPECT_TRUE(host.calls().empty());
    // A well-formed probe parses into the ask flag and the bundle id as written.
    const auto good = parsePermissionProbe("SENTREL_PERMISSION_PROBE|ask|com.google.Chrome");
    ASSERT_TRUE(good.has_value());
    EXPECT_TRUE(good->ask);
    EXPECT_EQ(good->bundleId, "com.google.Chrome");
}

TEST_F(ScriptExecutionTest, AReusedTokenStartsEachRunWithoutTheOldCode) {
    host.whenSourceIs("fails", ScriptBehaviour::error(-600));
    host.whenSourceIs("works", ScriptBehaviour::text("ok"));
    auto token = newToken();
    // The token's first run ends with -600, and the second run on the same token must not inherit
    // that code.
    EXPECT_EQ(runOne("fails", 5, Lane::lock, token)->code, -600);
    auto second = runOne("works", 5, Lane::lock, token);
    EXPECT_EQ(second->reply, "ok");
    EXPECT_EQ(second->code, std::nullopt);
}

TEST_F(ScriptExecutionTest, CancellingTheTokenStopsARunningScriptThroughTheActiveProcedure) {
    // A hanging script runs until something stops it, so the call stays open after settle.
    host.whenSourceIs("long", ScriptBehaviour::text("never").hanging());
    auto call = runOne("long", 30, Lane::lock);
    EXPECT_FALSE(call->resumed());
    scheduler.advanceBy(Seconds{2});
    EXPECT_EQ(host.runningCount(), 1u);
    // Cancelling the token goes through the active procedure, which ends the run with -128 and
    // stops the host's script.
    call->token->cancel();
    settle();
    ASSERT_TRUE(call->resumed());
    EXPECT_EQ(call->reply, std::nullopt);
    EXPECT_EQ(call->code, -128);
    EXPECT_EQ(host.runningCount(), 0u);
    EXPECT_EQ(log.systemLines().back(), "Sentrel app Apple Event failed code=-128");
    EXPECT_TRUE(diagnostics.events().empty());  // cancellations are never logged
}

TEST_F(ScriptExecutionTest, TheHookLineIsLoggedWhenTheScriptStartsEvenIfItNeverReturns) {
    // A stuck script, unlike a hanging one, keeps running even after the caller has been given up
    // on.
    host.whenSourceIs("stuck", ScriptBehaviour::text("never").stuck());
    auto call = runOne("stuck", 4, Lane::lock);
    scheduler.advanceBy(Seconds{1});
    EXPECT_EQ(host.runningCount(), 1u);
    EXPECT_EQ(newLogLines,
              (std::vector<std::string>{"Sentrel OSAKit runtime threadSafe=1 lane=lock",
                                        "Sentrel OSA active callback install code=0 lane=lock"}));
    // Still there, once, after the deadline has given the caller up on it.
    scheduler.advanceBy(Seconds{30});
    // 30 seconds is well past the 4-second timeout, yet the host still counts the script as
    // running.
    EXPECT_EQ(host.runningCount(), 1u);
    const auto lines = log.systemLines();
    // A count of exactly one shows the hook line is logged once, when the script starts, and is
    // not repeated as time passes.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Sentrel OSA active callback install code=0 lane=lock"),
              1);
    // Releasing the stuck script lets the call resume, so the test does not leave work behind.
    host.releaseAll();
    settle();
    EXPECT_TRUE(call->resumed());
}

TEST_F(ScriptExecutionTest, AScriptHangingPastTheDeadlineIsStoppedWithMinus1712) {
    host.whenSourceIs("long", ScriptBehaviour::text("never").hanging());
    auto call = runOne("long", 4, Lane::lock);
    // The stop comes 5 seconds of virtual time after runOne returns, one second past the 4-second
    // script timeout, so 4.9 seconds is still too early.
    scheduler.advanceBy(Seconds{4.9});
    EXPECT_FALSE(call->resumed());
    scheduler.advanceBy(Seconds{0.1});
    ASSERT_TRUE(call->resumed());
    EXPECT_EQ(call->code, -1712);
    EXPECT_EQ(host.runningCount(), 0u);
    EXPECT_EQ(log.systemLines().back(), "Sentrel app Apple Event failed code=-1712");
    // The whole history holds only -1712, so timing out records its code once.
    EXPECT_EQ(recordedCodes(), (std::vector<std::int32_t>{-1712}));
}

TEST(OsaActiveProcTest, ContinuesUntilTheTokenIsCancelledOrItsDeadlineIsReached) {
    VirtualScheduler clock;
    // With no token at all, the procedure answers as if the run had been cancelled.
    EXPECT_EQ(osaActiveProc(nullptr), -128);

    AutomationCancellation fresh(clock);
    // A fresh token with no deadline lets the run continue.
    EXPECT_EQ(osaActiveProc(&fresh), 0);

    AutomationCancellation timed(clock);
    // The deadline is set on the monotonic clock, which is why stepping the wall clock below
    // changes nothing.
    timed.setDeadline(addSeconds(clock.monotonicNow(), 2.0));
    EXPECT_EQ(osaActiveProc(&timed), 0);
    // A step of the wall clock, either way, neither ends the run early nor stretches it.
    clock.stepWallClock(Seconds{600.0});
    EXPECT_EQ(osaActiveProc(&timed), 0);
    clock.stepWallClock(Seconds{-1200.0});
    // After exactly 2 monotonic seconds the deadline counts as reached: reaching the deadline
    // itself is enough, without going past it.
    clock.advanceBy(Seconds{2.0});
    EXPECT_EQ(osaActiveProc(&timed), -1712);

    timed.cancel();
    EXPECT_EQ(osaActiveProc(&timed), -128);  // cancellation wins over the deadline
}

}  // namespace
}  // namespace sentrel::automation_test
