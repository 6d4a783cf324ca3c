// Frame analysis and enrollment as the camera presence manager runs them: the simulated camera's
// frames, the scripted detector, the face profile with an in-memory keychain, and the settings,
// all in virtual time.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/presence/PresenceWorld.hpp"

namespace sentrel::testing {
namespace {

using Request = sim::ScriptedFaceVision::Request;

const std::string kDetectionFailed(FrameAnalysis::detectionFailedText);

FaceObservation me() {
    return sim::faceWithRegionCentres(
        {{0.70, 0.62}, {0.30, 0.62}, {0.70, 0.75}, {0.30, 0.75}, {0.50, 0.45}, {0.50, 0.25}}, 0.02);
}
FaceObservation stranger() {
    return sim::faceWithRegionCentres(
        {{0.62, 0.58}, {0.38, 0.58}, {0.64, 0.80}, {0.36, 0.80}, {0.50, 0.38}, {0.50, 0.10}}, 0.02);
}

// Seven analysed frames build the profile; from then on only that face keeps the user present.
TEST(ManagerFaceTest, AnEnrollmentStoresTheProfileThatMonitoringThenMatches) {
    PresenceWorld world;
    world.settings->sensitivityTimerPreset = 5;
    world.camera->setFramesCarryImage(true);
    // The first face of each frame is enrolled; the second one is someone else.
    world.vision->setOutcome(VisionOutcome::faces({me(), stranger()}));
    Recording<int> progress(world.manager->enrollmentProgress);
    Recording<bool> monitoring(world.manager->isMonitoring);

    world.onMain([&] { world.manager->startEnrollment(); });
    EXPECT_TRUE(world.manager->isEnrolling.get());
    world.advanceTo(3.0);  // analyses at 0.1, 0.6, ... 3.1 s
    EXPECT_TRUE(world.manager->isEnrolling.get());
    EXPECT_EQ(world.manager->enrollmentProgress.get(), 6);
    world.advanceTo(3.2);

    EXPECT_EQ(progress.values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_FALSE(world.manager->isEnrolling.get());
    EXPECT_EQ(world.manager->enrollmentError.get(), std::nullopt);
    // Nothing was judged while the faces were collected.
    EXPECT_TRUE(monitoring.values.empty());
    EXPECT_TRUE(world.faceProfile->isEnrolled.get());
    EXPECT_EQ(world.faceProfile->enrolledVectorCopy()->size(), 15u);
    EXPECT_EQ(world.keychain.item("com.tallowmere.sentrel", "faceEmbedding")->data.size(), 60u);
    EXPECT_TRUE(world.settings->faceRecognitionEnabled.get());

    // Monitoring restarted with the new profile: landmark requests, and the enrolled face counts.
    world.advanceTo(4.0);
    EXPECT_EQ(world.vision->lastRequest(), Request::landmarks);
    EXPECT_TRUE(world.manager->isMonitoring.get());
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());

    // Someone else at the desk is an absence, and leads to the departure.
    world.vision->setOutcome(VisionOutcome::faces({stranger()}));
    world.advanceTo(4.2);
    ASSERT_TRUE(world.manager->presenceState.get().isAbsent());
    const TimePoint since = *world.manager->presenceState.get().since();
    world.advanceTo(secondsBetween(world.origin, since) + 5.0);
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::triggered());
    EXPECT_EQ(world.triggers, 1);
}

TEST(ManagerFaceTest, AFailedSaveEndsTheEnrollmentAndMonitoringGoesOnWithoutAProfile) {
    PresenceWorld world;
    world.keychain.forcedUpdateStatus = -25299;
    world.camera->setFramesCarryImage(true);
    world.vision->setOutcome(VisionOutcome::faces({me()}));
    world.onMain([&] { world.manager->startEnrollment(); });
    world.advanceTo(4.0);

    EXPECT_FALSE(world.manager->isEnrolling.get());
    EXPECT_EQ(world.manager->enrollmentProgress.get(), 0);
    EXPECT_EQ(world.faceProfile->profileError.get(),
              "Could not save the face profile. Your previous profile is unchanged. Try again.");
    EXPECT_FALSE(world.faceProfile->isEnrolled.get());
    EXPECT_FALSE(world.settings->faceRecognitionEnabled.get());
    // Restarted: every face counts again.
    EXPECT_EQ(world.vision->lastRequest(), Request::rectangles);
    EXPECT_TRUE(world.manager->isMonitoring.get());
}

// Without Watch, Shield or a rule, the camera runs only for the enrollment.
TEST(ManagerFaceTest, TheCameraStopsAfterAnEnrollmentWhenMonitoringIsNotWanted) {
    PresenceWorld world;
    world.settings->watchModeEnabled = false;
    world.camera->setFramesCarryImage(true);
    world.vision->setOutcome(VisionOutcome::faces({me()}));
    world.onMain([&] { world.manager->startEnrollment(); });
    world.advanceTo(1.0);
    EXPECT_TRUE(world.camera->isAnySessionRunning());
    world.advanceTo(4.0);
    EXPECT_TRUE(world.faceProfile->isEnrolled.get());
    EXPECT_FALSE(world.camera->isAnySessionRunning());
    EXPECT_FALSE(world.manager->isMonitoring.get());
}

// A detector that gives no answer (an error, no results, a failed request) pauses monitoring and
// ends a running absence; the next answer, even an empty room, resumes it.
TEST(ManagerFaceTest, ADetectionFailurePausesMonitoringUntilTheNextCount) {
    const std::vector<std::pair<const char*, VisionOutcome>> failures = {
        {"request error", VisionOutcome::requestError("no memory")},
        {"no results", VisionOutcome::noResults()},
        {"perform failed", VisionOutcome::performFailed("bad buffer")},
    };
    for (const auto& [name, failure] : failures) {
        SCOPED_TRACE(name);
        PresenceWorld world;
        world.showFaces(0);
        world.start();
        world.advanceTo(1.0);
        ASSERT_TRUE(world.manager->presenceState.get().isAbsent());
        ASSERT_TRUE(world.manager->isMonitoring.get());

        world.vision->queueOutcome(failure);
        world.advanceTo(1.5);  // the analysis at 1.1 s failed
        EXPECT_EQ(world.manager->detectionError.get(), kDetectionFailed);
        EXPECT_FALSE(world.manager->isMonitoring.get());
        EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
        EXPECT_TRUE(world.camera->isAnySessionRunning());

        world.advanceTo(1.7);  // the next one counts nobody: a fresh absence
        EXPECT_EQ(world.manager->detectionError.get(), std::nullopt);
        EXPECT_TRUE(world.manager->isMonitoring.get());
        EXPECT_EQ(world.manager->presenceState.get(), PresenceState::absent(world.at(1.6)));
    }
}

TEST(ManagerFaceTest, ADetectionFailureKeepsADeclaredDepartureAndIgnoresOldGenerations) {
    PresenceWorld world;
    world.settings->sensitivityTimerPreset = 5;
    world.showFaces(0);
    world.start();
    world.advanceTo(6.0);
    ASSERT_EQ(world.manager->presenceState.get(), PresenceState::triggered());

    world.vision->queueOutcome(VisionOutcome::noResults());
    world.advanceTo(6.5);
    EXPECT_EQ(world.manager->detectionError.get(), kDetectionFailed);
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::triggered());

    // A notice of a stopped capture changes nothing.
    const auto old = world.manager->currentLifecycleGeneration();
    world.stop();
    world.manager->detectionError = std::nullopt;
    Recording<bool> monitoring(world.manager->isMonitoring);
    world.onMain([&] { world.manager->applyDetectionFailure(old); });
    EXPECT_EQ(world.manager->detectionError.get(), std::nullopt);
    EXPECT_TRUE(monitoring.values.empty());
}

}  // namespace
}  // namespace sentrel::testing
