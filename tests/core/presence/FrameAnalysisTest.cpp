/*
 * Drives the frame analyzer through FaceWorld, a virtual-time harness. Frames are scheduled with
 * frameAt, askedFrameAt or framesBetween, runTo advances the clock, and the events the analyzer
 * posts to the main queue (evaluate, frameGap, detectionFailure), with their time, face count and
 * generation, are read back through eventsOf or mainEvents. The scripted vision returns whatever
 * outcome is set and records the kind of each request. The tests cover the half-second throttle,
 * the two-second frame gap, dropping frames from stale or unknown outputs, how vision results
 * become counts or failures, the request chosen by enrollment and profile, and matching against a
 * profile at the 0.12 threshold.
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

// Reduces events to their times, in order, so a whole sequence can be compared in one EXPECT_EQ.
std::vector<double> timesOf(const std::vector<FaceWorld::MainEvent>& events) {
    std::vector<double> times;
    for (const auto& e : events)
        times.push_back(e.at);
    return times;
}

// Reduces events to their face counts, in order, for the same kind of whole-sequence comparison.
std::vector<int> countsOf(const std::vector<FaceWorld::MainEvent>& events) {
    std::vector<int> counts;
    for (const auto& e : events)
        counts.push_back(e.faceCount);
    return counts;
}

// Frames every 0.033 s for 3 s. The first frame at least 0.5 s after the last analysis is taken,
// so the analyses fall at 16 × 0.033 = 0.528, then 32 × 0.033 = 1.056, and so on.
TEST(FrameAnalysisTest, AnalysesAtMostOneFrameEveryHalfSecond) {
    FaceWorld world;
    world.framesBetween(0.0, 3.0, 0.033);
    world.runTo(3.1);

    const auto evaluations = world.eventsOf(Kind::evaluate);
    // Each evaluation came from exactly one vision request, so no analysed frame was left without
    // an event or given a second one.
    EXPECT_EQ(world.vision.requestCount(), evaluations.size());
    ASSERT_EQ(evaluations.size(), 6u);  // 0, 0.528, 1.056, 1.584, 2.112, 2.64
    // Consecutive analyses are at least 0.5 s apart, with slack for summed floating steps. They
    // are less than one frame interval beyond that, because the first frame past the half second
    // is the one taken.
    for (std::size_t i = 1; i < evaluations.size(); ++i) {
        const double step = evaluations[i].at - evaluations[i - 1].at;
        EXPECT_GE(step, 0.5 - 1e-9);
        EXPECT_LT(step, 0.5 + 0.033);
    }
}

// The cameras ask whether a frame is wanted before copying it, and drop the frames the throttle
// would discard. Asked or not, the same frames are analysed, the frame clock sees every frame
// (no gap is reported that the frames did not leave, none is missed), and only the analysed
// frames go on to the frame queue.
TEST(FrameAnalysisTest, FramesDroppedByTheCameraLeaveAnalysesAndFrameGapsAsTheyWere) {
    // One timeline per case: the frames of the current output, plus frames from an output that no
    // generation recorded.
    struct Case {
        std::string name;
        std::vector<double> frames;
        std::vector<double> strangerFrames;  // from an output of no current generation
    };
    // Returns the times from `from` to `to`, both included, one interval apart. The 1e-9 keeps
    // `to` in spite of rounding, so every(0.0, 3.0, 1.0 / 30) gives 91 times.
    const auto every = [](double from, double to, double interval) {
        std::vector<double> times;
        for (int k = 0; from + k * interval <= to + 1e-9; ++k)
            times.push_back(from + k * interval);
        return times;
    };
    // Appends `b` to a copy of `a`. The pieces are already in time order, so the result is one
    // ascending timeline.
    const auto joined = [](std::vector<double> a, const std::vector<double>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In "a pause of 2.2 s" the frames stop at 1.0 and resume at 3.2, a 2.2 s silence, more than
    // the 2 s gap limit.
    const std::vector<Case> cases = {
        {"30 frames a second", every(0.0, 3.0, 1.0 / 30), {}},
        {"a pause of 2.2 s", joined(every(0.0, 1.0, 1.0 / 30), every(3.2, 4.0, 1.0 / 30)), {}},
        // 1.9 s after the last frame, but 2.1 s after the last analysed one: no gap.
        {"a pause of 1.9 s after an unanalysed frame",
         joined(every(0.0, 1.2, 0.1), every(3.1, 4.0, 0.1)),
         {}},
        {"uneven frames", {0.0, 0.07, 0.31, 0.52, 0.55, 1.4, 1.45, 1.9, 2.41, 2.42, 4.6, 4.7}, {}},
        // The stranger's frames neither stand in for the missing ones nor are analysed.
        {"an unknown output during a pause", joined(every(0.0, 1.2, 0.1), every(3.5, 4.0, 0.1)),
         every(1.25, 3.4, 0.1)},
    };
    // Each case runs twice: once with frames pushed straight in, and once with frames whose camera
    // first asks whether they are wanted. Every observable result must agree between the two runs.
    for (const auto& c : cases) {
        FaceWorld plain;
        FaceWorld asked;
        for (const double at : c.frames) {
            plain.frameAt(at);
            asked.askedFrameAt(at);
        }
        // The unknown-output frames go to both worlds in the same way, so both must ignore them
        // alike.
        for (const double at : c.strangerFrames) {
            plain.frameAt(at, test::blankFrame(), test::OutputRecordingCamera::kUnknownOutput);
            asked.askedFrameAt(at, test::OutputRecordingCamera::kUnknownOutput);
        }
        plain.runTo(5.0);
        asked.runTo(5.0);
        const auto analyses = timesOf(plain.eventsOf(Kind::evaluate));
        ASSERT_FALSE(analyses.empty()) << c.name;
        // Asking first must not shift any analysis time.
        EXPECT_EQ(timesOf(asked.eventsOf(Kind::evaluate)), analyses) << c.name;
        EXPECT_EQ(timesOf(asked.eventsOf(Kind::frameGap)), timesOf(plain.eventsOf(Kind::frameGap)))
            << c.name;
        // Equal request counts mean asking first neither added a vision request nor lost one.
        EXPECT_EQ(asked.vision.requestCount(), plain.vision.requestCount()) << c.name;
        // Only the analysed frames were copied and handed over.
        EXPECT_EQ(asked.framesWanted, static_cast<int>(analyses.size())) << c.name;
    }
}

TEST(FrameAnalysisTest, FrameExactlyHalfASecondAfterTheLastAnalysisIsAnalysed) {
    FaceWorld world;
    for (double at : {0.0, 0.25, 0.4999, 0.5, 0.75, 0.9999, 1.0})
        world.frameAt(at);
    world.runTo(2.0);
    EXPECT_EQ(timesOf(world.eventsOf(Kind::evaluate)), (std::vector<double>{0.0, 0.5, 1.0}));
}

// The pixel-less frame at 0.0 reaches no vision request and no event, but it starts the throttle
// clock. So 0.2 is throttled, 0.5 is the first analysis, and there is a single request.
TEST(FrameAnalysisTest, FrameWithoutPixelsStillCountsForTheThrottle) {
    FaceWorld world;
    world.frameAt(0.0, std::nullopt);
    world.frameAt(0.2);
    world.frameAt(0.5);
    world.runTo(1.0);
    EXPECT_EQ(world.vision.requestCount(), 1u);
    EXPECT_EQ(timesOf(world.eventsOf(Kind::evaluate)), (std::vector<double>{0.5}));
}

// The reset is posted on the frame queue after the 0.0 analysis has run, so the frame at 0.2 is
// analysed although it comes only 0.2 s later.
TEST(FrameAnalysisTest, ResetProcessingClockLetsTheNextFrameBeAnalysedAtOnce) {
    FaceWorld world;
    world.frameAt(0.0);
    world.runTo(0.1);
    world.frames->post([&] { world.analyzer.resetProcessingClock(); });
    world.frameAt(0.2);
    world.frameAt(0.3);  // throttled again after the analysis at 0.2
    world.runTo(1.0);
    EXPECT_EQ(timesOf(world.eventsOf(Kind::evaluate)), (std::vector<double>{0.0, 0.2}));
}

// The gap rule is strictly more than 2 s. 2.0 posts nothing, 2.001 posts one gap, and the gap
// carries the time of the frame that ended the pause.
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

// Each arrangement hands back an output whose frame must be dropped before analysis. The second
// half checks that the dropped frame did not start the frame clock either.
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
             // The id is taken while capture runs, so the frame comes from the output that was
             // live before the stop.
             const auto running = w.camera->newestOutput();
             w.stop();
             return running;
         }},
        {"output of an older generation",
         [](FaceWorld& w) {
             // The id comes from before the stop and start, so it belongs to the generation that
             // the restart replaced.
             const auto older = w.camera->newestOutput();
             w.stop();
             w.start();
             return older;
         }},
        {"output without a recorded generation",
         [](FaceWorld&) { return test::OutputRecordingCamera::kUnknownOutput; }},
    };
    // A fresh world per case, so no case inherits another's generation or frame clock.
    for (const auto& c : cases) {
        FaceWorld world;
        const CaptureOutputId from = c.arrange(world);
        world.frameAt(0.0, test::blankFrame(), from);
        world.runTo(1.0);
        // A dropped frame makes no vision request and posts no main event at all.
        EXPECT_EQ(world.vision.requestCount(), 0u) << c.name;
        EXPECT_TRUE(world.mainEvents.empty()) << c.name;
        // Had the dropped frame set the frame clock, the next accepted frame (2.5 s later)
        // would follow a gap.
        world.start();
        // Only 2.5 s after the dropped frame, so a gap event here would show that the dropped
        // frame had set the clock.
        world.frameAt(2.5);
        world.runTo(3.0);
        EXPECT_TRUE(world.eventsOf(Kind::frameGap).empty()) << c.name;
    }

    // A fresh output of the current generation is analysed and carries that generation.
    FaceWorld world;
    // One stop and start moves the lifecycle generation from 0 to 1, as the assertion below
    // checks.
    world.stop();
    world.start();
    const std::int64_t current = world.manager->currentLifecycleGeneration();
    ASSERT_EQ(current, 1);
    world.frameAt(0.0);
    world.runTo(1.0);
    ASSERT_EQ(world.mainEvents.size(), 1u);
    // The whole event is compared, so a wrong generation, count or time fails the test.
    EXPECT_EQ(world.mainEvents[0], (FaceWorld::MainEvent{Kind::evaluate, 0, current, 0.0}));
}

// No profile is set here, so every case uses the rectangles request.
TEST(FrameAnalysisTest, RectangleResultsBecomeCountsAndMissingResultsBecomeFailures) {
    // Faces reach the completion, and then perform reports an error. The expected result is an
    // evaluation of one face followed by a detection failure.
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
        // The outcome is set before the frame so that the single analysis at 0.0 gets it.
        world.vision.setOutcome(c.outcome);
        world.frameAt(0.0);
        world.runTo(1.0);
        std::vector<Kind> kinds;
        for (const auto& e : world.mainEvents)
            kinds.push_back(e.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(countsOf(world.eventsOf(Kind::evaluate)), c.counts) << c.name;
        // Whatever the outcome, the frame costs exactly one rectangles request, and failures are
        // not retried.
        EXPECT_EQ(world.vision.requests(), (std::vector<Request>{Request::rectangles})) << c.name;
    }
}

// Timeline: 0.0 has no profile (rectangles). The profile is set at 0.2, so 0.5 uses landmarks.
// Enrollment begins at 0.7, so 1.0 uses landmarks. It ends at 1.2, and the profile still holds, so
// 1.5 uses landmarks. The profile is cleared at 1.7, so 2.0 uses rectangles.
TEST(FrameAnalysisTest, OneRequestPerFrameChosenByEnrollmentThenProfileThenRectangles) {
    FaceWorld world;
    world.vision.setOutcome(VisionOutcome::faces({test::faceA()}));
    world.frameAt(0.0);
    world.frames->postAfter(Seconds{0.2}, [&] {
        world.analyzer.setRecognitionProfile(*landmarkSignature(test::faceA()));
    });
    world.frameAt(0.5);
    world.frames->postAfter(Seconds{0.7}, [&] { world.analyzer.beginEnrollmentCapture(1); });
    world.frameAt(1.0);
    world.frames->postAfter(Seconds{1.2}, [&] { world.analyzer.endEnrollmentCapture(); });
    world.frameAt(1.5);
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
    // Tries each component in each direction. It moves that component by `target` and then steps
    // it one ulp at a time, up to eight times, until the float distance equals `target` exactly.
    for (std::size_t k = 0; k < signature.size(); ++k) {
        for (float direction : {-1.0f, 1.0f}) {
            std::vector<float> profile = signature;
            profile[k] = signature[k] + direction * target;
            for (int nudge = 0; nudge < 8; ++nudge) {
                const float d = *signatureDistance(profile, signature);
                if (d == target)
                    return profile;
                // If the distance is short of `target`, the next step goes away from the
                // signature, otherwise back toward it. ±10 only serves as a far point for
                // nextafter.
                const bool outward = d < target;
                profile[k] = std::nextafter(profile[k], (outward ? direction : -direction) * 10.0f);
            }
        }
    }
    // Reached only if no component and direction hit `target` exactly. The test is marked failed
    // and the signature comes back unchanged.
    ADD_FAILURE() << "no profile at exactly " << target;
    return signature;
}

TEST(FrameAnalysisTest, WithAProfileOnlyMatchingFacesCount) {
    const auto signatureA = *landmarkSignature(test::faceA());
    const auto profileA = signatureA;
    // The profile sits exactly on the 0.12 threshold, so it probes whether the comparison is
    // strict.
    const auto exactlyAtThreshold = profileAtDistance(signatureA, 0.12f);
    ASSERT_EQ(*signatureDistance(exactlyAtThreshold, signatureA), 0.12f);
    // Moving each changed value one ulp back toward signatureA gives a profile just under 0.12.
    // The assertion below checks this.
    auto justInside = exactlyAtThreshold;
    for (std::size_t k = 0; k < justInside.size(); ++k) {
        if (justInside[k] != signatureA[k])
            justInside[k] = std::nextafter(justInside[k], signatureA[k]);
    }
    ASSERT_LT(*signatureDistance(justInside, signatureA), 0.12f);
    // Checks the fixtures themselves: faceB lies beyond the threshold from profileA, and
    // faceANudged lies within it.
    ASSERT_GT(*signatureDistance(profileA, *landmarkSignature(test::faceB())), 0.12f);
    ASSERT_LT(*signatureDistance(profileA, *landmarkSignature(test::faceANudged())), 0.12f);

    struct Case {
        std::string name;
        std::vector<float> profile;
        VisionOutcome outcome;
        std::vector<Kind> kinds;
        int count;
    };
    // Two versions of faceB that cannot be measured: one has no landmarks, the other lacks the
    // nose region.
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
    // The profile and the outcome are set before the only frame, so the analysis at 0.0 uses both.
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
        // The count is checked only for cases that evaluate; a failure carries no meaningful
        // count.
        if (!kinds.empty() && kinds[0] == Kind::evaluate) {
            EXPECT_EQ(world.mainEvents[0].faceCount, c.count) << c.name;
        }
        // With a profile, each frame makes a single landmarks request, even when it ends in a
        // failure.
        EXPECT_EQ(world.vision.requests(), (std::vector<Request>{Request::landmarks})) << c.name;
    }
}

// The detector always reports faceB. At 0.0 the faceA profile rejects it, so the count is 0. The
// profile is cleared at 0.1, so the frame at 0.5 counts faceB as 1.
TEST(FrameAnalysisTest, ProfileIsTakenAsItWasWhenTheFrameWasAnalysed) {
    // Switching the profile off on the frame queue takes effect from the next analysed frame.
    FaceWorld world;
    world.analyzer.setRecognitionProfile(*landmarkSignature(test::faceA()));
    world.vision.setOutcome(VisionOutcome::faces({test::faceB()}));
    world.frameAt(0.0);
    world.frames->postAfter(Seconds{0.1}, [&] { world.analyzer.setRecognitionProfile({}); });
    world.frameAt(0.5);
    world.runTo(1.0);
    EXPECT_EQ(countsOf(world.eventsOf(Kind::evaluate)), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace sentrel
