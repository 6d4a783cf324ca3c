/*
 * Table-driven tests hand face counts straight to the manager's evaluatePresence at chosen virtual
 * times and check, after each count, the presence state, the start of an absence, the departures
 * and returns so far, whether monitoring reads active, and that no detection error appears. Each
 * case builds a fresh PresenceWorld, writes the sensitivity and grace settings, starts monitoring,
 * then steps through its counts in time order. The shorter tests cover how PresenceState compares,
 * the rule helpers, what watchers see across a gap, that counts with an old generation or arriving
 * after a stop change nothing, and how counts from real frames drive a departure even when the
 * wall clock jumps.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "PresenceWorld.hpp"
#include "core/presence/PresenceRules.hpp"

namespace sentrel::testing {
namespace {

using Kind = PresenceState::Kind;

// One face count handed to the judgement at a moment (seconds after capture started), with
// what must hold right after it.
struct Step {
    // Seconds after the world's origin; the test advances virtual time to this point before the
    // count is judged.
    double at;
    // The count given to evaluatePresence; the cases also pass negative values.
    int faces;
    Kind kind;
    std::optional<double> since = std::nullopt;  // for absent: when the absence began
    int triggers = 0;                            // departures announced so far
    int returns = 0;                             // return handler calls so far
    // Expected value of isMonitoring after the count; it is false in the steps where detection is
    // off, the hours are outside, or an enrollment runs.
    bool monitoring = true;
    // Runs after time has advanced and before the count is judged, so a setting change is in force
    // for that count.
    std::function<void(PresenceWorld&)> before = nullptr;
};

// Sensitivity goes to sensitivityTimerPreset, and the departure falls that many seconds after the
// absence began: with the default 5 and zeros from 0.0, it fires at 5.0.
struct Case {
    std::string name;
    int sensitivity = 5;
    int grace = 0;  // 0: grace period off
    std::vector<Step> steps;
};

// Zero counts every 0.5 s from `from` to `to` inclusive, all still absent since `since`.
std::vector<Step> zerosAbsent(double from, double to, double since, int triggers = 0,
                              int returns = 0) {
    // The 1e-9 slack keeps `to` in the range if repeated addition lands a hair above it;
    // zerosAbsent(0.0, 4.5, 0.0) gives ten steps, 0.0 through 4.5. Half-second spacing keeps every
    // pair of evaluations well inside the 2.0 s limit that other cases probe.
    std::vector<Step> steps;
    for (double t = from; t <= to + 1e-9; t += 0.5)
        steps.push_back(Step{.at = t,
                             .faces = 0,
                             .kind = Kind::absent,
                             .since = since,
                             .triggers = triggers,
                             .returns = returns});
    return steps;
}

// Concatenates the parts in the order given, so a case reads as consecutive stretches of time.
std::vector<Step> join(std::vector<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Used as a step's `before`: the next count then ends any absence and monitoring reads false.
void detectionOff(PresenceWorld& w) {
    w.settings->detectionEnabled = false;
}
void detectionOn(PresenceWorld& w) {
    w.settings->detectionEnabled = true;
}

// googletest calls this to print a failing parameter, so a failure shows the case's name and not a
// dump of its fields.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<Case> cases() {
    // Worked timings: grace 5 plus sensitivity 5 fires at 10.0; counts exactly 2.0 s apart keep
    // the absence from 0.0, while a 2.001 s gap restarts it at 2.001 and moves the departure to
    // 7.001 (2.001 + 5). In the last case the sensitivity 60 and grace 20 are set, then the
    // settings are dropped at 0.0, so the departure comes at 15.0 and neither value has any
    // effect.
    return {
        {.name = "first zero count starts an absence",
         .steps = {{.at = 0.0, .faces = 0, .kind = Kind::absent, .since = 0.0}}},
        {.name = "departure fires exactly at the threshold, once",
         .steps = join({zerosAbsent(0.0, 4.5, 0.0),
                        {{.at = 5.0, .faces = 0, .kind = Kind::triggered, .triggers = 1},
                         {.at = 5.5, .faces = 0, .kind = Kind::triggered, .triggers = 1},
                         {.at = 30.0, .faces = 0, .kind = Kind::triggered, .triggers = 1}}})},
        {.name = "grace period adds to the sensitivity time",
         .grace = 5,
         .steps = join({zerosAbsent(0.0, 9.5, 0.0),
                        {{.at = 10.0, .faces = 0, .kind = Kind::triggered, .triggers = 1}}})},
        {.name = "a face after the departure returns first, then a new absence can fire again",
         .steps = join(
             {zerosAbsent(0.0, 4.5, 0.0),
              {{.at = 5.0, .faces = 0, .kind = Kind::triggered, .triggers = 1},
               {.at = 5.5, .faces = 1, .kind = Kind::present, .triggers = 1, .returns = 1}},
              zerosAbsent(6.0, 10.5, 6.0, 1, 1),
              {{.at = 11.0, .faces = 0, .kind = Kind::triggered, .triggers = 2, .returns = 1}}})},
        {.name = "a face during an absence ends it without a return",
         .steps = {{.at = 0.0, .faces = 0, .kind = Kind::absent, .since = 0.0},
                   {.at = 1.0, .faces = 2, .kind = Kind::present},
                   {.at = 1.5, .faces = 0, .kind = Kind::absent, .since = 1.5}}},
        {.name = "evaluations exactly 2.0 s apart are no gap",
         .steps = {{.at = 0.0, .faces = 0, .kind = Kind::absent, .since = 0.0},
                   {.at = 2.0, .faces = 0, .kind = Kind::absent, .since = 0.0},
                   {.at = 4.0, .faces = 0, .kind = Kind::absent, .since = 0.0},
                   {.at = 5.0, .faces = 0, .kind = Kind::triggered, .triggers = 1}}},
        {.name = "2.001 s between evaluations restarts the absence",
         .steps = {{.at = 0.0, .faces = 0, .kind = Kind::absent, .since = 0.0},
                   {.at = 2.001, .faces = 0, .kind = Kind::absent, .since = 2.001},
                   {.at = 4.0, .faces = 0, .kind = Kind::absent, .since = 2.001},
                   {.at = 6.0, .faces = 0, .kind = Kind::absent, .since = 2.001},
                   {.at = 7.001, .faces = 0, .kind = Kind::triggered, .triggers = 1}}},
        {.name = "a gap does not undo a departure",
         .steps = join({zerosAbsent(0.0, 4.5, 0.0),
                        {{.at = 5.0, .faces = 0, .kind = Kind::triggered, .triggers = 1},
                         {.at = 9.0, .faces = 0, .kind = Kind::triggered, .triggers = 1}}})},
        {.name = "detection switched off during an absence ends it; back on starts afresh",
         .steps =
             {{.at = 0.0, .faces = 0, .kind = Kind::absent, .since = 0.0},
              {.at = 1.0,
               .faces = 0,
               .kind = Kind::present,
               .monitoring = false,
               .before = detectionOff},
              {.at = 2.0, .faces = 0, .kind = Kind::absent, .since = 2.0, .before = detectionOn}}},
        {.name = "a departure survives inactive evaluations; the first face after resuming returns",
         .steps =
             join({zerosAbsent(0.0, 4.5, 0.0),
                   {{.at = 5.0, .faces = 0, .kind = Kind::triggered, .triggers = 1},
                    {.at = 5.5,
                     .faces = 1,
                     .kind = Kind::triggered,
                     .triggers = 1,
                     .monitoring = false,
                     .before = detectionOff},
                    {.at = 6.0,
                     .faces = 0,
                     .kind = Kind::triggered,
                     .triggers = 1,
                     .before = detectionOn},
                    {.at = 6.5, .faces = 1, .kind = Kind::present, .triggers = 1, .returns = 1}}})},
        {.name = "outside the active hours nothing is judged",
         .steps = {{.at = 0.0, .faces = 0, .kind = Kind::absent, .since = 0.0},
                   {.at = 1.0,
                    .faces = 0,
                    .kind = Kind::present,
                    .monitoring = false,
                    .before =
                        [](PresenceWorld& w) {
                            // The virtual clock reads 09:00.
                            w.settings->activeHoursStart = 10;
                            // The clock reads 09:00 and the hours run from 10 to 18, so the count
                            // at 1.0 falls outside: the absence ends and monitoring reads false.
                            w.settings->activeHoursEnd = 18;
                            w.settings->activeHoursEnabled = true;
                        }}}},
        {.name = "a count during an enrollment is handled like detection off",
         .steps = {{.at = 0.0, .faces = 0, .kind = Kind::absent, .since = 0.0},
                   {.at = 1.0,
                    .faces = 0,
                    .kind = Kind::present,
                    .monitoring = false,
                    .before =
                        [](PresenceWorld& w) { w.onMain([&w] { w.manager->startEnrollment(); }); }},
                   {.at = 2.0, .faces = 1, .kind = Kind::present, .monitoring = false}}},
        {.name = "negative counts are no faces",
         .steps = {{.at = 0.0, .faces = -3, .kind = Kind::absent, .since = 0.0},
                   {.at = 2.0, .faces = -1, .kind = Kind::absent, .since = 0.0},
                   {.at = 4.0, .faces = -1, .kind = Kind::absent, .since = 0.0},
                   {.at = 5.0, .faces = -7, .kind = Kind::triggered, .triggers = 1}}},
        {.name = "without settings: detection on, inside the hours, 15 s, no grace",
         .sensitivity = 60,
         .grace = 20,
         .steps = join({{{.at = 0.0,
                          .faces = 0,
                          .kind = Kind::absent,
                          .since = 0.0,
                          .before = [](PresenceWorld& w) { w.settings.reset(); }}},
                        zerosAbsent(0.5, 14.5, 0.0),
                        {{.at = 15.0, .faces = 0, .kind = Kind::triggered, .triggers = 1}}})},
    };
}

// One instance per Case, supplied by cases() below.
class PresenceStateMachineTest : public ::testing::TestWithParam<Case> {};

TEST_P(PresenceStateMachineTest, FollowsTheCountsInTime) {
    const Case& c = GetParam();
    PresenceWorld world;
    // Grace is switched on only for a positive value, so 0 leaves the period off whatever its
    // duration.
    world.settings->sensitivityTimerPreset = c.sensitivity;
    if (c.grace > 0) {
        world.settings->gracePeriodEnabled = true;
        world.settings->gracePeriodDuration = c.grace;
    }
    // start() posts startMonitoring and runs until idle; the assertion makes sure capture is on,
    // since counts that arrive while capture is off are ignored.
    world.start();
    ASSERT_TRUE(world.camera->isAnySessionRunning());

    for (const Step& step : c.steps) {
        // Tags every failure with the step's time and count, since many steps share the same
        // expectations.
        SCOPED_TRACE(::testing::Message() << "at " << step.at << " s, " << step.faces << " faces");
        // The world's frames carry no image unless a test calls showFaces, so nothing is counted
        // from frames and only the counts passed below reach the judgement.
        world.advanceTo(step.at);
        if (step.before)
            step.before(world);
        // The current lifecycle generation is passed so the count is not discarded as stale;
        // onMain runs until idle, so the state read next is settled.
        world.onMain([&] {
            world.manager->evaluatePresence(step.faces,
                                            world.manager->currentLifecycleGeneration());
        });
        const PresenceState state = world.manager->presenceState.get();
        EXPECT_EQ(state.kind(), step.kind);
        // since() is compared with the origin plus the step's seconds, so an absence that
        // restarted late shows up as a mismatch.
        if (step.since) {
            EXPECT_EQ(state.since(), world.at(*step.since));
        }
        // Triggers and returns are running totals for the whole case, not per step.
        EXPECT_EQ(world.triggers, step.triggers);
        EXPECT_EQ(world.actions->returns, step.returns);
        EXPECT_EQ(world.manager->isMonitoring.get(), step.monitoring);
        EXPECT_EQ(world.manager->detectionError.get(), std::nullopt);
    }
    // The return handler always ran while the departure still stood.
    for (const auto& seen : world.actions->statesAtReturn)
        EXPECT_EQ(seen, PresenceState::triggered());
}

// The generator turns the case name into the test name, replacing each character that is not a
// letter or digit with '_': "2.001 s between…" becomes "2_001_s_between…". The cast to unsigned
// char keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Sequences, PresenceStateMachineTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::string name;
                             for (char ch : param.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Two absences are equal only if they began at the same moment: 1 ms apart they differ.
// withAbsenceCleared turns an absence into present and leaves a departure as it is.
TEST(PresenceStateTest, EqualityIncludesTheStartOfAnAbsence) {
    const TimePoint t = VirtualScheduler::defaultStart();
    EXPECT_EQ(PresenceState::absent(t), PresenceState::absent(t));
    EXPECT_NE(PresenceState::absent(t), PresenceState::absent(addSeconds(t, 0.001)));
    EXPECT_NE(PresenceState::absent(t), PresenceState::present());
    EXPECT_NE(PresenceState::present(), PresenceState::triggered());
    EXPECT_EQ(PresenceState::triggered(), PresenceState::triggered());
    EXPECT_EQ(PresenceState::absent(t).withAbsenceCleared(), PresenceState::present());
    EXPECT_EQ(PresenceState::triggered().withAbsenceCleared(), PresenceState::triggered());
}

// With both flags false, the result rests on the app rules: a list in which every entry is
// disabled gives false, and one shieldMode entry gives true.
TEST(PresenceRulesTest, AnyModeActive) {
    EXPECT_FALSE(anyModeActive(false, false, {}));
    EXPECT_TRUE(anyModeActive(true, false, {}));
    EXPECT_TRUE(anyModeActive(false, true, {}));
    EXPECT_FALSE(anyModeActive(false, false,
                               {{"com.apple.Safari", AppRuleMode::disabled},
                                {"com.spotify.client", AppRuleMode::disabled}}));
    EXPECT_TRUE(anyModeActive(false, false,
                              {{"com.apple.Safari", AppRuleMode::disabled},
                               {"com.spotify.client", AppRuleMode::shieldMode}}));
}

// Null settings give 0; the duration counts only once gracePeriodEnabled is set, and 20 then comes
// back as 20.0 seconds.
TEST(PresenceRulesTest, GracePeriodSeconds) {
    PresenceWorld world;
    EXPECT_EQ(gracePeriodSeconds(nullptr), 0.0);
    world.settings->gracePeriodDuration = 20;
    EXPECT_EQ(gracePeriodSeconds(world.settings.get()), 0.0);  // switched off
    world.settings->gracePeriodEnabled = true;
    EXPECT_EQ(gracePeriodSeconds(world.settings.get()), 20.0);
}

// A gap while absent first publishes `present`, then the new absence: watchers see the break.
TEST(PresenceStateMachineEventsTest, AGapPublishesPresentBeforeTheNewAbsence) {
    PresenceWorld world;
    world.start();
    const auto generation = world.manager->currentLifecycleGeneration();
    world.onMain([&] { world.manager->evaluatePresence(0, generation); });
    // Recording skips the property's current value, so absent(0) from the first count is not
    // captured; only the changes that the gap causes are recorded.
    Recording<PresenceState> states(world.manager->presenceState);
    world.advanceTo(2.5);
    // 2.5 s since the last evaluation is more than 2.0, so the absence is broken, published as
    // present, and begins again at 2.5.
    world.onMain([&] { world.manager->evaluatePresence(0, generation); });
    EXPECT_EQ(states.values, (std::vector<PresenceState>{PresenceState::present(),
                                                         PresenceState::absent(world.at(2.5))}));
}

// Counts carrying an old generation, or arriving while capture is off, leave no trace.
TEST(PresenceStateMachineEventsTest, StaleOrUncapturedCountsChangeNothing) {
    PresenceWorld world;
    world.start();
    // Saved while it is current; the assertion after the first count shows that it was accepted at
    // that time.
    const auto old = world.manager->currentLifecycleGeneration();
    world.onMain([&] { world.manager->evaluatePresence(0, old); });
    ASSERT_TRUE(world.manager->presenceState.get().isAbsent());

    world.stop();
    // The recorders are attached after stop(), so whatever stop() itself publishes is not counted.
    Recording<PresenceState> states(world.manager->presenceState);
    Recording<bool> monitoring(world.manager->isMonitoring);
    Recording<std::optional<std::string>> errors(world.manager->detectionError);
    world.advanceTo(1.0);
    world.onMain([&] {
        world.manager->evaluatePresence(0, old);
        world.manager->evaluatePresence(1, old);
        // Current generation, but capture is off after the stop.
        world.manager->evaluatePresence(0, world.manager->currentLifecycleGeneration());
        // A frame gap with the old generation must leave the state alone as well.
        world.manager->handleFrameGap(old);
    });
    EXPECT_TRUE(states.values.empty());
    EXPECT_TRUE(monitoring.values.empty());
    EXPECT_TRUE(errors.values.empty());
    EXPECT_EQ(world.triggers, 0);
}

TEST(PresenceStateMachineEventsTest, FrameGapClearsAnAbsenceOfTheCurrentGenerationOnly) {
    PresenceWorld world;
    world.start();
    const auto generation = world.manager->currentLifecycleGeneration();
    world.onMain([&] { world.manager->evaluatePresence(0, generation); });
    // One generation back is stale, so the absence survives; only the current generation clears it
    // to present.
    world.onMain([&] { world.manager->handleFrameGap(generation - 1); });
    EXPECT_TRUE(world.manager->presenceState.get().isAbsent());
    world.onMain([&] { world.manager->handleFrameGap(generation); });
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
}

TEST(PresenceStateMachineEventsTest, MissingDepartureCallbackStillTriggers) {
    PresenceWorld world;
    world.settings->sensitivityTimerPreset = 5;
    // With no callback the departure must still be published; the loop's half-second steps (0.0 to
    // 5.0) reach the 5 s sensitivity.
    world.manager->onTrigger = nullptr;
    world.start();
    const auto generation = world.manager->currentLifecycleGeneration();
    for (double t = 0; t <= 5.0; t += 0.5) {
        world.advanceTo(t);
        world.onMain([&] { world.manager->evaluatePresence(0, generation); });
    }
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::triggered());
}

// Counts reach the judgement through the frame queue: the analyser's count is evaluated on the
// main thread with the generation of the frame's output.
TEST(PresenceStateMachineEventsTest, FaceCountsFromFramesDriveTheDeparture) {
    // The PresenceWorld camera gives ten frames a second, and the manager's analysis samples them.
    PresenceWorld world;
    world.settings->sensitivityTimerPreset = 5;
    world.showFaces(1);
    world.start();
    world.advanceTo(2.0);
    EXPECT_TRUE(world.manager->isMonitoring.get());
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());

    // The first zero count is the first analysis after 2.0, so the absence begins just after 2.0.
    // It is still an absence at 7.0, and the departure has fired by 7.2.
    world.showFaces(0);
    world.advanceTo(7.0);
    EXPECT_TRUE(world.manager->presenceState.get().isAbsent());
    EXPECT_EQ(world.triggers, 0);
    world.advanceTo(7.2);
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::triggered());
    EXPECT_EQ(world.triggers, 1);
    // Two analyses a second at ten frames a second.
    EXPECT_NEAR(world.analysed(), 15, 1);

    // A face after the departure gives one return and brings the state back to present.
    world.showFaces(1);
    world.advanceTo(8.0);
    EXPECT_EQ(world.actions->returns, 1);
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
}

// A person or time sync setting the wall clock either way while the user walks away changes no
// interval: analyses go on twice a second, the departure fires after the sensitivity time, and
// the frame watchdog does not take the step for a stalled camera.
TEST(PresenceStateMachineEventsTest, AWallClockStepChangesNoInterval) {
    // The wall clock jumps ten minutes back, then forward, in separate worlds; the absence starts
    // just after 2.0, as in the test above.
    for (const double step : {-600.0, 600.0}) {
        SCOPED_TRACE(step);
        PresenceWorld world;
        world.settings->sensitivityTimerPreset = 5;
        world.showFaces(1);
        world.start();
        world.advanceTo(2.0);
        world.showFaces(0);
        world.advanceTo(4.0);
        ASSERT_TRUE(world.manager->presenceState.get().isAbsent());
        const auto analysedBefore = world.analysed();

        world.scheduler.stepWallClock(Seconds{step});
        world.advanceTo(6.5);
        EXPECT_TRUE(world.manager->presenceState.get().isAbsent());
        EXPECT_EQ(world.triggers, 0);
        // From 4.0 to 6.5 is 2.5 s, and at two analyses a second that is about 5. The difference
        // is cast because it is a size_t and EXPECT_NEAR compares doubles.
        EXPECT_NEAR(static_cast<double>(world.analysed() - analysedBefore), 5, 1);

        world.advanceTo(7.5);
        EXPECT_EQ(world.manager->presenceState.get(), PresenceState::triggered());
        EXPECT_EQ(world.triggers, 1);
        // Monitoring still on and no error shows that the frame watchdog did not treat the jump as
        // a stalled camera.
        EXPECT_TRUE(world.manager->isMonitoring.get());
        EXPECT_FALSE(world.manager->detectionError.get().has_value());
    }
}

}  // namespace
}  // namespace sentrel::testing
