#include <gtest/gtest.h>

#include "FaceTestSupport.hpp"

namespace sentrel {
namespace {

using test::FaceWorld;
using Kind = FaceWorld::MainEvent::Kind;
using Operation = sim::InMemorySecretStore::Operation;

constexpr const char* timedOut = "Enrollment timed out. Check the camera and try again.";

// The mean of seven equal signatures may differ from each in the last bit.
void expectNear(const std::optional<std::vector<float>>& actual,
                const std::optional<std::vector<float>>& expected) {
    ASSERT_TRUE(actual);
    ASSERT_TRUE(expected);
    ASSERT_EQ(actual->size(), expected->size());
    for (std::size_t i = 0; i < actual->size(); ++i)
        EXPECT_NEAR((*actual)[i], (*expected)[i], 1e-6) << i;
}

TEST(EnrollmentSessionTest, SevenFacesBuildAndStoreTheProfileAndSwitchRecognitionOn) {
    FaceWorld world;
    world.vision.setOutcome(VisionOutcome::faces({test::faceA(), test::faceB()}));
    world.manager->startEnrollment();
    EXPECT_TRUE(world.manager->isEnrolling.get());
    world.runTo(0.0);
    EXPECT_TRUE(world.analyzer.enrollmentActive());

    world.framesBetween(0.0, 4.0, 0.033);
    world.runTo(4.5);

    // Progress 1 to 7 (one analysed frame every 0.5 s), then back to 0 at completion.
    EXPECT_EQ(world.progressSeen, (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_FALSE(world.manager->isEnrolling.get());
    EXPECT_TRUE(world.profile->isEnrolled.get());
    // Only the first face of each frame was collected.
    expectNear(world.profile->enrolledVectorCopy(), landmarkSignature(test::faceA()));
    EXPECT_EQ(world.keychain->item("com.tallowmere.sentrel", "faceEmbedding")->data.size(), 60u);
    EXPECT_TRUE(world.settings->faceRecognitionEnabled.get());
    EXPECT_FALSE(world.manager->enrollmentError.get());
    // No face count reached the presence state machine while enrolling; afterwards the frames
    // are matched against the new profile.
    const auto evaluations = world.eventsOf(Kind::evaluate);
    ASSERT_FALSE(evaluations.empty());
    EXPECT_GT(evaluations.front().at, 3.0);
    EXPECT_EQ(evaluations.front().faceCount, 1);
    EXPECT_FALSE(world.analyzer.enrollmentActive());
    EXPECT_EQ(world.analyzer.recognitionProfile(), world.profile->enrolledVectorCopy());
}

TEST(EnrollmentSessionTest, OnlyFramesWhoseFirstFaceIsMeasurableAdvanceTheProgress) {
    FaceWorld world;
    world.manager->startEnrollment();
    world.vision.queueOutcome(VisionOutcome::faces({test::faceA()}));
    world.vision.queueOutcome(VisionOutcome::faces(
        {test::withoutRegion(test::faceB(), FaceRegion::nose), test::faceA()}));
    world.vision.queueOutcome(VisionOutcome::faces({}));
    world.vision.queueOutcome(VisionOutcome::observations({OtherObservation{}, test::faceA()}));
    world.vision.queueOutcome(VisionOutcome::noResults());
    world.vision.queueOutcome(VisionOutcome::faces({test::faceANudged()}));
    world.vision.setOutcome(VisionOutcome::faces({}));
    world.framesBetween(0.0, 2.5, 0.5);
    world.runTo(3.0);

    EXPECT_EQ(world.manager->enrollmentProgress.get(), 2);
    EXPECT_EQ(world.analyzer.pendingEnrollmentFrameCount(), 2u);
    // Missing results are a detection failure, never a count.
    ASSERT_EQ(world.mainEvents.size(), 1u);
    EXPECT_EQ(world.mainEvents[0], (FaceWorld::MainEvent{Kind::detectionFailure, 0, 0, 2.0}));
}

TEST(EnrollmentSessionTest, TimesOutAfterTwentySecondsWithoutEnoughFaces) {
    FaceWorld world;
    world.vision.setOutcome(VisionOutcome::faces({test::withoutLandmarks(test::faceA())}));
    world.manager->startEnrollment();
    world.runTo(0.0);
    world.accessAnswers.clear();
    world.framesBetween(0.0, 25.0, 0.1);

    world.runTo(19.99);
    EXPECT_TRUE(world.manager->isEnrolling.get());
    EXPECT_FALSE(world.manager->enrollmentError.get());
    EXPECT_TRUE(world.actions->cancels.empty());

    world.runTo(20.0);
    EXPECT_FALSE(world.manager->isEnrolling.get());
    EXPECT_EQ(world.manager->enrollmentError.get(), timedOut);
    EXPECT_EQ(world.manager->enrollmentProgress.get(), 0);
    // Monitoring stopped (without keeping paused media), the capture ended, and monitoring
    // started again.
    EXPECT_EQ(world.actions->cancels, std::vector<bool>{false});
    EXPECT_EQ(world.manager->currentLifecycleGeneration(), 1);
    EXPECT_EQ(world.accessAnswers.size(), 1u);
    EXPECT_FALSE(world.analyzer.enrollmentActive());
    EXPECT_FALSE(world.profile->isEnrolled.get());
    EXPECT_FALSE(world.settings->faceRecognitionEnabled.get());

    // A new start clears the text.
    world.manager->startEnrollment();
    EXPECT_FALSE(world.manager->enrollmentError.get());
}

TEST(EnrollmentSessionTest, CancelStopsMonitoringAndRestartsItUnlessAnotherEnrollmentBegan) {
    FaceWorld world;
    world.manager->startEnrollment();
    world.runTo(0.0);
    world.accessAnswers.clear();

    world.manager->cancelEnrollment();
    EXPECT_EQ(world.actions->cancels, std::vector<bool>{false});
    EXPECT_FALSE(world.manager->isEnrolling.get());
    world.runTo(0.1);
    EXPECT_FALSE(world.analyzer.enrollmentActive());
    EXPECT_EQ(world.accessAnswers.size(), 1u);  // the restart

    // Cancelled and started again before the restart ran: the restart of the cancel does
    // nothing (the one start is the new enrollment's).
    world.accessAnswers.clear();
    world.manager->cancelEnrollment();
    world.manager->startEnrollment();
    world.runTo(0.2);
    EXPECT_EQ(world.accessAnswers.size(), 1u);
    EXPECT_TRUE(world.manager->isEnrolling.get());

    // The time-out of the first attempt (at 20 s) leaves the running one (started at 0.1 s)
    // alone; that one times out at 20.1 s.
    world.runTo(20.05);
    EXPECT_TRUE(world.manager->isEnrolling.get());
    EXPECT_FALSE(world.manager->enrollmentError.get());
    world.runTo(20.1);
    EXPECT_FALSE(world.manager->isEnrolling.get());
    EXPECT_EQ(world.manager->enrollmentError.get(), timedOut);
}

TEST(EnrollmentSessionTest, SecondEnrollmentMakesTheFirstOnesLateEventsHarmless) {
    FaceWorld world;
    world.vision.setOutcome(VisionOutcome::faces({test::faceB()}));
    world.manager->startEnrollment();    // generation 1, times out at 20 s
    world.framesBetween(0.0, 2.5, 0.5);  // six faces for generation 1
    world.runTo(5.0);
    ASSERT_EQ(world.manager->enrollmentProgress.get(), 6);

    // At 10 s the seventh face of generation 1 is analysed while the user starts again: the
    // start runs first on main, but the frame queue still collects for generation 1, whose
    // progress and completion then reach main late.
    world.postAt(world.scheduler.main(), 10.0, [&] { world.manager->startEnrollment(); });
    world.frameAt(10.0);
    world.runTo(10.0);
    // The seventh face completed generation 1 (nothing is pending) and generation 2 collects.
    EXPECT_EQ(world.vision.requestCount(), 7u);
    EXPECT_EQ(world.analyzer.pendingEnrollmentFrameCount(), 0u);
    EXPECT_TRUE(world.analyzer.enrollmentActive());
    EXPECT_TRUE(world.manager->isEnrolling.get());
    EXPECT_EQ(world.manager->enrollmentProgress.get(), 0);
    EXPECT_FALSE(world.profile->isEnrolled.get());
    EXPECT_TRUE(world.keychain->calls() == std::vector<Operation>{Operation::copyData});

    // Generation 1's time-out at 20 s does nothing to generation 2.
    world.runTo(20.0);
    EXPECT_TRUE(world.manager->isEnrolling.get());
    EXPECT_FALSE(world.manager->enrollmentError.get());

    // Generation 2 needs seven faces of its own.
    world.vision.setOutcome(VisionOutcome::faces({test::faceA()}));
    world.framesBetween(20.5, 23.0, 0.5);
    world.runTo(23.1);
    EXPECT_EQ(world.manager->enrollmentProgress.get(), 6);
    world.frameAt(23.5);
    world.runTo(24.0);
    EXPECT_FALSE(world.manager->isEnrolling.get());
    expectNear(world.profile->enrolledVectorCopy(), landmarkSignature(test::faceA()));
    EXPECT_EQ(world.keychain->calls(),
              (std::vector<Operation>{Operation::copyData, Operation::update, Operation::add}));
    world.runTo(40.0);
    EXPECT_FALSE(world.manager->enrollmentError.get());
}

TEST(EnrollmentSessionTest, KeychainFailureEndsTheEnrollmentWithTheOldProfileKept) {
    auto store = std::make_unique<sim::InMemorySecretStore>();
    const auto oldProfile = *landmarkSignature(test::faceB());
    store->seed("com.tallowmere.sentrel", "faceEmbedding",
                FaceEnrollmentManager::signatureBytes(oldProfile));
    store->forcedUpdateStatus = -25299;
    FaceWorld world(std::move(store));
    ASSERT_TRUE(world.profile->isEnrolled.get());

    world.vision.setOutcome(VisionOutcome::faces({test::faceA()}));
    world.manager->startEnrollment();
    world.runTo(0.0);
    world.accessAnswers.clear();
    world.framesBetween(0.0, 3.0, 0.5);
    world.runTo(3.5);

    EXPECT_FALSE(world.manager->isEnrolling.get());
    EXPECT_EQ(world.manager->enrollmentProgress.get(), 0);
    EXPECT_FALSE(world.manager->enrollmentError.get());
    EXPECT_EQ(world.profile->profileError.get(),
              "Could not save the face profile. Your previous profile is unchanged. Try again.");
    EXPECT_TRUE(world.profile->isEnrolled.get());
    EXPECT_EQ(world.profile->enrolledVectorCopy(), oldProfile);
    EXPECT_EQ(FaceEnrollmentManager::floats(
                  world.keychain->item("com.tallowmere.sentrel", "faceEmbedding")->data),
              oldProfile);
    // Recognition is not switched on by a failed enrollment; monitoring restarts regardless.
    EXPECT_FALSE(world.settings->faceRecognitionEnabled.get());
    EXPECT_EQ(world.accessAnswers.size(), 1u);
}

TEST(EnrollmentSessionTest, PostsOfAGoneSessionDoNothing) {
    FaceWorld world;
    world.manager->startEnrollment();
    world.manager->cancelEnrollment();
    const auto starts = world.camera->sim().startCount();
    const auto answers = world.accessAnswers.size();
    world.manager.reset();  // the owner went away with its restart and time-out outstanding
    world.runTo(30.0);
    EXPECT_EQ(world.camera->sim().startCount(), starts);
    EXPECT_EQ(world.accessAnswers.size(), answers);
}

}  // namespace
}  // namespace sentrel
