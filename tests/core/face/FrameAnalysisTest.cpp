/*
 * Tests the face frame analysis through a simulated FaceWorld. Each test schedules frames at
 * virtual times, runs the world to a later time, and checks two things: the main-queue events it
 * posted (evaluations with face counts, detection failures, frame gaps) and the kinds of vision
 * request it made. Together they cover the half-second throttle, the frame gap after pauses longer
 * than two seconds, and frames dropped from stopped or stale capture outputs. They also cover how
 * vision outcomes become counts or failures, the order that picks each frame's request, and
 * recognition-profile matching against the 0.12 distance threshold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "FaceTestSupport.hpp"

namespace sentrel {
namespace {

using test::FaceWorld;
using Kind = FaceWorld::MainEvent::Kind;
using Request = sim::ScriptedFaceVision::Request;

// Collects the virtual time of each event in order, so a whole analysis schedule can be compared
// with one EXPECT_EQ.
std::vector<double> timesOf(const std::vector<FaceWorld::MainEvent>& events) {
    std::vector<double> times;
    for (const auto& e : events)
        times.push_back(e.at);
    return times;
}

// Collects each event's face count in order, for comparing counts across several evaluations at
// once.
std::vector<int> countsOf(const std::vector<FaceWorld::MainEvent>& events) {
    std::vector<int> counts;
    for (const auto& e : events)
        counts.push_back(e.faceCount);
    return counts;
}

// Frames arrive every 33 ms, so the first frame at least 0.5 s after an analysis is 16 steps later
// (16 × 0.033 = 0.528). Every step between analyses must therefore lie in [0.5, 0.533). Equal
// request and evaluation counts show that each analysed frame made one request and posted one
// evaluation.
TEST(FrameAnalysisTest, AnalysesAtMostOneFrameEveryHalfSecond) {
    FaceWorld world;
    world.framesBetween(0.0, 3.0, 0.033);
    world.runTo(3.1);

    const auto evaluations = world.eventsOf(Kind::evaluate);
    EXPECT_EQ(world.vision.requestCount(), evaluations.size());
    ASSERT_EQ(evaluations.size(), 6u);  // 0, 0.528, 1.056, 1.584, 2.112, 2.64
    for (std::size_t i = 1; i < evaluations.size(); ++i) {
        const double step = evaluations[i].at - evaluations[i - 1].at;
        EXPECT_GE(step, 0.5 - 1e-9);
        EXPECT_LT(step, 0.5 + 0.033);
    }
}

// The throttle boundary is inclusive. 0.4999 is skipped and 0.5 is analysed, which restarts the
// clock, so 0.9999 is skipped and 1.0 is analysed.
TEST(FrameAnalysisTest, FrameExactlyHalfASecondAfterTheLastAnalysisIsAnalysed) {
    FaceWorld world;
    for (double at : {0.0, 0.25, 0.4999, 0.5, 0.75, 0.9999, 1.0})
        world.frameAt(at);
    world.runTo(2.0);
    EXPECT_EQ(timesOf(world.eventsOf(Kind::evaluate)), (std::vector<double>{0.0, 0.5, 1.0}));
}

// The frame at 0.0 carries no pixels, so it reaches no vision request, yet it starts the throttle
// clock. The frame at 0.2 is then skipped and 0.5 is the only one analysed.
TEST(FrameAnalysisTest, FrameWithoutPixelsStillCountsForTheThrottle) {
    FaceWorld world;
    world.frameAt(0.0, std::nullopt);
    world.frameAt(0.2);
    world.frameAt(0.5);
    world.runTo(1.0);
    EXPECT_EQ(world.vision.requestCount(), 1u);
    EXPECT_EQ(timesOf(world.eventsOf(Kind::evaluate)), (std::vector<double>{0.5}));
}

TEST(FrameAnalysisTest, ResetProcessingClockLetsTheNextFrameBeAnalysedAtOnce) {
    FaceWorld world;
    world.frameAt(0.0);
    world.runTo(0.1);
    // Runs on the frame queue between the frames at 0.0 and 0.2. Without the reset, 0.2 would fall
    // inside the half second after 0.0 and be throttled.
    world.frames->post([&] { world.analyzer.resetProcessingClock(); });
    world.frameAt(0.2);
    world.frameAt(0.3);  // throttled again after the analysis at 0.2
    world.runTo(1.0);
    EXPECT_EQ(timesOf(world.eventsOf(Kind::evaluate)), (std::vector<double>{0.0, 0.2}));
}

// The gap test is strictly greater than two seconds: a pause of exactly 2.0 posts nothing, while
// 2.001 does. The gap is stamped with the later frame's time, in generation 0 because the world
// was never restarted.
TEST(FrameAnalysisTest, PauseOfMoreThanTwoSecondsBetweenFramesPostsTheFrameGap) {
    struct Case {
        double second;
        bool gap;
    };
    for (const auto& c : {Case{2.0, false}, Case{2.001, true}, Case{2.5, true}, Case{0.5, false}}) {
        FaceWorld world;
        world.frameAt(0.0);
        world.frameAt(c.second);
        world.runTo(5.0);
        const auto gaps = world.eventsOf(Kind::frameGap);
        ASSERT_EQ(gaps.size(), c.gap ? 1u : 0u) << c.second;
        if (c.gap) {
            EXPECT_EQ(gaps[0].generation, 0);
            EXPECT_NEAR(gaps[0].at, c.second, 1e-9);
        }
    }
}

TEST(FrameAnalysisTest, FramesOfAStaleOutputOrWhileCaptureIsOffNeverTouchTheFrameClock) {
    struct Case {
        std::string name;
        // Leaves the world where the frame at 0.0 must be dropped; gives the output it comes
        // from.
        std::function<CaptureOutputId(FaceWorld&)> arrange;
    };
    const std::vector<Case> cases = {
        {"capture off",
         [](FaceWorld& w) {
             // Takes the output that is running before stopping, so the frame comes from a real
             // output while capture is off.
             const auto running = w.camera->newestOutput();
             w.stop();
             return running;
         }},
        {"output of an older generation",
         [](FaceWorld& w) {
             // After the stop and start the current generation has moved on, so this output
             // belongs to the previous one.
             const auto older = w.camera->newestOutput();
             w.stop();
             w.start();
             return older;
         }},
        {"output without a recorded generation",
         [](FaceWorld&) { return test::OutputRecordingCamera::kUnknownOutput; }},
    };
    for (const auto& c : cases) {
        FaceWorld world;
        // Arrange runs before the frame is posted, so the frame is tagged with the output it
        // returns.
        const CaptureOutputId from = c.arrange(world);
        world.frameAt(0.0, test::blankFrame(), from);
        world.runTo(1.0);
        EXPECT_EQ(world.vision.requestCount(), 0u) << c.name;
        EXPECT_TRUE(world.mainEvents.empty()) << c.name;
        // Had the dropped frame set the frame clock, the next accepted frame (2.5 s later)
        // would follow a gap.
        world.start();
        // A frame 2.5 s after the dropped one; with a clean frame clock this is the first accepted
        // frame and has nothing to gap from.
        world.frameAt(2.5);
        world.runTo(3.0);
        EXPECT_TRUE(world.eventsOf(Kind::frameGap).empty()) << c.name;
    }

    // A fresh output of the current generation is analysed and carries that generation.
    FaceWorld world;
    // One stop and start raises the lifecycle generation from 0 to 1, and the event must carry
    // that value.
    world.stop();
    world.start();
    const std::int64_t current = world.manager->currentLifecycleGeneration();
    ASSERT_EQ(current, 1);
    world.frameAt(0.0);
    world.runTo(1.0);
    ASSERT_EQ(world.mainEvents.size(), 1u);
    EXPECT_EQ(world.mainEvents[0], (FaceWorld::MainEvent{Kind::evaluate, 0, current, 0.0}));
}

TEST(FrameAnalysisTest, RectangleResultsBecomeCountsAndMissingResultsBecomeFailures) {
    // Vision's completion delivers one face, and then perform reports an error. The test expects
    // an evaluation with count 1 followed by a detection failure.
    auto withCompletionAndThrow = VisionOutcome::faces({test::faceA()});
    withCompletionAndThrow.performError = "perform threw after completing";
    struct Case {
        std::string name;
        VisionOutcome outcome;
        std::vector<Kind> kinds;
        std::vector<int> counts;  // of the evaluations
    };
    const std::vector<Case> cases = {
        {"empty room is zero faces, not a failure",
         VisionOutcome::faces({}),
         {Kind::evaluate},
         {0}},
        {"two faces", VisionOutcome::faces({test::faceA(), test::faceB()}), {Kind::evaluate}, {2}},
        {"a result of another kind counts as nobody",
         VisionOutcome::observations({FaceObservation{}, OtherObservation{}}),
         {Kind::evaluate},
         {0}},
        {"no results at all", VisionOutcome::noResults(), {Kind::detectionFailure}, {}},
        {"request error", VisionOutcome::requestError("boom"), {Kind::detectionFailure}, {}},
        {"perform failed", VisionOutcome::performFailed("threw"), {Kind::detectionFailure}, {}},
        {"completion then perform failed",
         withCompletionAndThrow,
         {Kind::evaluate, Kind::detectionFailure},
         {1}},
    };
    for (const auto& c : cases) {
        FaceWorld world;
        world.vision.setOutcome(c.outcome);
        world.frameAt(0.0);
        world.runTo(1.0);
        std::vector<Kind> kinds;
        for (const auto& e : world.mainEvents)
            kinds.push_back(e.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(countsOf(world.eventsOf(Kind::evaluate)), c.counts) << c.name;
        // With no recognition profile set, every case sends the rectangles request, whatever it
        // returns.
        EXPECT_EQ(world.vision.requests(), (std::vector<Request>{Request::rectangles})) << c.name;
    }
}

TEST(FrameAnalysisTest, OneRequestPerFrameChosenByEnrollmentThenProfileThenRectangles) {
    FaceWorld world;
    world.vision.setOutcome(VisionOutcome::faces({test::faceA()}));
    world.frameAt(0.0);
    // Sets a profile between the frames at 0.0 and 0.5, so the frame at 0.5 needs landmarks.
    world.frames->postAfter(Seconds{0.2}, [&] {
        world.analyzer.setRecognitionProfile(*landmarkSignature(test::faceA()));
    });
    world.frameAt(0.5);
    // Enrollment begins before the frame at 1.0. That frame uses landmarks but posts no
    // evaluation, as the later check on event times shows.
    world.frames->postAfter(Seconds{0.7}, [&] { world.analyzer.beginEnrollmentCapture(1); });
    world.frameAt(1.0);
    world.frames->postAfter(Seconds{1.2}, [&] { world.analyzer.endEnrollmentCapture(); });
    world.frameAt(1.5);
    // An empty profile counts as no profile, so the frame at 2.0 falls back to rectangles.
    world.frames->postAfter(Seconds{1.7}, [&] { world.analyzer.setRecognitionProfile({}); });
    world.frameAt(2.0);
    world.runTo(3.0);

    EXPECT_EQ(world.vision.requests(),
              (std::vector<Request>{Request::rectangles, Request::landmarks, Request::landmarks,
                                    Request::landmarks, Request::rectangles}));
    // The enrollment frame at 1.0 gave no count to the presence state machine.
    EXPECT_EQ(timesOf(world.eventsOf(Kind::evaluate)), (std::vector<double>{0.0, 0.5, 1.5, 2.0}));
}

// A profile whose distance to `signature` is exactly `target` in 32-bit floats: one value moved
// by `target`, nudged by a few ulps where rounding misses it.
std::vector<float> profileAtDistance(const std::vector<float>& signature, float target) {
    // Tries each component in both directions. It shifts the component by the target, then moves
    // it one ulp at a time for up to eight steps until the float distance equals the target
    // exactly.
    for (std::size_t k = 0; k < signature.size(); ++k) {
        for (float direction : {-1.0f, 1.0f}) {
            std::vector<float> profile = signature;
            profile[k] = signature[k] + direction * target;
            for (int nudge = 0; nudge < 8; ++nudge) {
                const float d = *signatureDistance(profile, signature);
                if (d == target)
                    return profile;
                // If the distance is short of the target, the component moves further from the
                // signature; if it is over, it moves back toward it.
                const bool outward = d < target;
                profile[k] = std::nextafter(profile[k], (outward ? direction : -direction) * 10.0f);
            }
        }
    }
    // Reports a test failure and returns the signature unchanged when no component and direction
    // reached the exact value.
    ADD_FAILURE() << "no profile at exactly " << target;
    return signature;
}

// Matching is strict: a face counts only when its distance to the profile is below 0.12.
TEST(FrameAnalysisTest, WithAProfileOnlyMatchingFacesCount) {
    const auto signatureA = *landmarkSignature(test::faceA());
    const auto profileA = signatureA;
    const auto exactlyAtThreshold = profileAtDistance(signatureA, 0.12f);
    ASSERT_EQ(*signatureDistance(exactlyAtThreshold, signatureA), 0.12f);
    auto justInside = exactlyAtThreshold;
    // Moves every changed component one ulp toward the signature, which takes the distance just
    // under 0.12.
    for (std::size_t k = 0; k < justInside.size(); ++k) {
        if (justInside[k] != signatureA[k])
            justInside[k] = std::nextafter(justInside[k], signatureA[k]);
    }
    ASSERT_LT(*signatureDistance(justInside, signatureA), 0.12f);
    // These guards confirm the fixtures' geometry: face B is a stranger to A's profile and the
    // nudged face A still matches.
    ASSERT_GT(*signatureDistance(profileA, *landmarkSignature(test::faceB())), 0.12f);
    ASSERT_LT(*signatureDistance(profileA, *landmarkSignature(test::faceANudged())), 0.12f);

    struct Case {
        std::string name;
        std::vector<float> profile;
        VisionOutcome outcome;
        std::vector<Kind> kinds;
        int count;
    };
    // Face B without landmarks, or without a nose region, cannot be measured against the profile;
    // such a face yields a failure only when no other face matches.
    const auto noLandmarksB = test::withoutLandmarks(test::faceB());
    const auto noNoseB = test::withoutRegion(test::faceB(), FaceRegion::nose);
    const std::vector<Case> cases = {
        {"one of two faces matches",
         profileA,
         VisionOutcome::faces({test::faceB(), test::faceA()}),
         {Kind::evaluate},
         1},
        {"both faces match",
         profileA,
         VisionOutcome::faces({test::faceA(), test::faceANudged()}),
         {Kind::evaluate},
         2},
        {"a stranger only", profileA, VisionOutcome::faces({test::faceB()}), {Kind::evaluate}, 0},
        {"nobody in view", profileA, VisionOutcome::faces({}), {Kind::evaluate}, 0},
        {"distance exactly 0.12 does not match",
         exactlyAtThreshold,
         VisionOutcome::faces({test::faceA()}),
         {Kind::evaluate},
         0},
        {"distance just under 0.12 matches",
         justInside,
         VisionOutcome::faces({test::faceA()}),
         {Kind::evaluate},
         1},
        {"profile of another length",
         std::vector<float>(profileA.begin(), profileA.end() - 1),
         VisionOutcome::faces({test::faceA()}),
         {Kind::evaluate},
         0},
        {"unmeasurable face and no match is a failure",
         profileA,
         VisionOutcome::faces({test::faceB(), noLandmarksB}),
         {Kind::detectionFailure},
         0},
        {"face with an incomplete region and no match is a failure",
         profileA,
         VisionOutcome::faces({noNoseB}),
         {Kind::detectionFailure},
         0},
        {"unmeasurable face beside a match still counts the match",
         profileA,
         VisionOutcome::faces({noLandmarksB, test::faceA()}),
         {Kind::evaluate},
         1},
        {"a result of another kind is nobody",
         profileA,
         VisionOutcome::observations({test::faceA(), OtherObservation{}}),
         {Kind::evaluate},
         0},
        {"no results", profileA, VisionOutcome::noResults(), {Kind::detectionFailure}, 0},
        {"request error", profileA, VisionOutcome::requestError("x"), {Kind::detectionFailure}, 0},
        {"perform failed",
         profileA,
         VisionOutcome::performFailed("x"),
         {Kind::detectionFailure},
         0},
    };
    for (const auto& c : cases) {
        FaceWorld world;
        world.analyzer.setRecognitionProfile(c.profile);
        world.vision.setOutcome(c.outcome);
        world.frameAt(0.0);
        world.runTo(1.0);
        std::vector<Kind> kinds;
        for (const auto& e : world.mainEvents)
            kinds.push_back(e.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        // A face count exists only when the first event is an evaluation; failure cases have
        // nothing to compare.
        if (!kinds.empty() && kinds[0] == Kind::evaluate) {
            EXPECT_EQ(world.mainEvents[0].faceCount, c.count) << c.name;
        }
        // With a profile set, each case sends the landmarks request.
        EXPECT_EQ(world.vision.requests(), (std::vector<Request>{Request::landmarks})) << c.name;
    }
}

TEST(FrameAnalysisTest, ProfileIsTakenAsItWasWhenTheFrameWasAnalysed) {
    // Switching the profile off on the frame queue takes effect from the next analysed frame.
    FaceWorld world;
    world.analyzer.setRecognitionProfile(*landmarkSignature(test::faceA()));
    world.vision.setOutcome(VisionOutcome::faces({test::faceB()}));
    world.frameAt(0.0);
    world.frames->postAfter(Seconds{0.1}, [&] { world.analyzer.setRecognitionProfile({}); });
    world.frameAt(0.5);
    world.runTo(1.0);
    // At 0.0 profile A rejects face B (count 0). Once the profile is cleared at 0.1, the frame at
    // 0.5 uses rectangles and counts B (count 1).
    EXPECT_EQ(countsOf(world.eventsOf(Kind::evaluate)), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace sentrel
