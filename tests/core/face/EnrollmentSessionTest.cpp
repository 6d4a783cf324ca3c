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
    world.session->startEnrollment();
    EXPECT_EQ(world.hostCalls,
              (std::vector<std::string>{"clearAbsence", "beginEnrollmentCapture(1)",
                                        "requestCameraAuthorization"}));
    EXPECT_TRUE(world.session->isEnrolling.get());
    EXPECT_EQ(world.session->enrollmentGeneration(), 1);

    world.framesBetween(0.0, 4.0, 0.033);
    world.runTo(4.5);

    // Progress 1 to 7 (one analysed frame every 0.5 s), then back to 0 at completion.
    EXPECT_EQ(world.progressSeen, (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_FALSE(world.session->isEnrolling.get());
    EXPECT_TRUE(world.profile->isEnrolled.get());
    // Only the first face of each frame was collected.
    expectNear(world.profile->enrolledVectorCopy(), landmarkSignature(test::faceA()));
    EXPECT_EQ(world.keychain->item("com.tallowmere.sentrel", "faceEmbedding")->data.size(), 60u);
    EXPECT_EQ(world.hostCalls.back(), "startMonitoring");
    EXPECT_TRUE(world.faceRecognitionEnabled);
    EXPECT_FALSE(world.session->enrollmentError.get());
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
    world.session->startEnrollment();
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

    EXPECT_EQ(world.session->enrollmentProgress.get(), 2);
    EXPECT_EQ(world.analyzer.pendingEnrollmentFrameCount(), 2u);
    // Missing results are a detection failure, never a count.
    ASSERT_EQ(world.mainEvents.size(), 1u);
    EXPECT_EQ(world.mainEvents[0], (FaceWorld::MainEvent{Kind::detectionFailure, 0, 0, 2.0}));
}

TEST(EnrollmentSessionTest, TimesOutAfterTwentySecondsWithoutEnoughFaces) {
    FaceWorld world;
    world.vision.setOutcome(VisionOutcome::faces({test::withoutLandmarks(test::faceA())}));
    world.session->startEnrollment();
    world.hostCalls.clear();
    world.framesBetween(0.0, 25.0, 0.1);

    world.runTo(19.99);
    EXPECT_TRUE(world.session->isEnrolling.get());
    EXPECT_FALSE(world.session->enrollmentError.get());

    world.runTo(20.0);
    EXPECT_FALSE(world.session->isEnrolling.get());
    EXPECT_EQ(world.session->enrollmentError.get(), timedOut);
    EXPECT_EQ(world.session->enrollmentProgress.get(), 0);
    EXPECT_EQ(world.session->enrollmentGeneration(), 2);
    EXPECT_EQ(world.hostCalls,
              (std::vector<std::string>{"stopMonitoring(false)", "endEnrollmentCapture",
                                        "startMonitoring"}));
    EXPECT_FALSE(world.analyzer.enrollmentActive());
    EXPECT_FALSE(world.profile->isEnrolled.get());
    EXPECT_FALSE(world.faceRecognitionEnabled);

    // A new start clears the text.
    world.session->startEnrollment();
    EXPECT_FALSE(world.session->enrollmentError.get());
}

TEST(EnrollmentSessionTest, CancelStopsMonitoringAndRestartsItUnlessAnotherEnrollmentBegan) {
    FaceWorld world;
    world.session->startEnrollment();
    world.runTo(0.0);
    world.hostCalls.clear();

    world.session->cancelEnrollment();
    EXPECT_EQ(world.hostCalls,
              (std::vector<std::string>{"stopMonitoring(false)", "endEnrollmentCapture"}));
    EXPECT_FALSE(world.session->isEnrolling.get());
    world.runTo(0.1);
    EXPECT_EQ(world.hostCalls.back(), "startMonitoring");

    // Cancelled and started again before the restart ran: the restart of the cancel does nothing.
    world.hostCalls.clear();
    world.session->cancelEnrollment();
    world.session->startEnrollment();
    world.runTo(0.2);
    EXPECT_EQ(std::count(world.hostCalls.begin(), world.hostCalls.end(), "startMonitoring"), 0);
    EXPECT_TRUE(world.session->isEnrolling.get());

    // The time-out of the first attempt (at 20 s) leaves the running one (started at 0.1 s)
    // alone; that one times out at 20.1 s.
    world.runTo(20.05);
    EXPECT_TRUE(world.session->isEnrolling.get());
    EXPECT_FALSE(world.session->enrollmentError.get());
    world.runTo(20.1);
    EXPECT_FALSE(world.session->isEnrolling.get());
    EXPECT_EQ(world.session->enrollmentError.get(), timedOut);
}

TEST(EnrollmentSessionTest, SecondEnrollmentMakesTheFirstOnesLateEventsHarmless) {
    FaceWorld world;
    world.vision.setOutcome(VisionOutcome::faces({test::faceB()}));
    world.session->startEnrollment();    // generation 1, times out at 20 s
    world.framesBetween(0.0, 2.5, 0.5);  // six faces for generation 1
    world.runTo(5.0);
    ASSERT_EQ(world.session->enrollmentProgress.get(), 6);

    // At 10 s the seventh face of generation 1 is analysed while the user starts again: the
    // start runs first on main, but the frame queue still collects for generation 1, whose
    // progress and completion then reach main late.
    world.postAt(world.scheduler.main(), 10.0, [&] { world.session->startEnrollment(); });
    world.frameAt(10.0);
    world.runTo(10.0);
    EXPECT_EQ(world.completionsPosted, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(world.session->enrollmentGeneration(), 2);
    EXPECT_TRUE(world.session->isEnrolling.get());
    EXPECT_EQ(world.session->enrollmentProgress.get(), 0);
    EXPECT_FALSE(world.profile->isEnrolled.get());
    EXPECT_TRUE(world.keychain->calls() == std::vector<Operation>{Operation::copyData});

    // Generation 1's time-out at 20 s does nothing to generation 2.
    world.runTo(20.0);
    EXPECT_TRUE(world.session->isEnrolling.get());
    EXPECT_FALSE(world.session->enrollmentError.get());

    // Generation 2 needs seven faces of its own.
    world.vision.setOutcome(VisionOutcome::faces({test::faceA()}));
    world.framesBetween(20.5, 23.0, 0.5);
    world.runTo(23.1);
    EXPECT_EQ(world.session->enrollmentProgress.get(), 6);
    world.frameAt(23.5);
    world.runTo(24.0);
    EXPECT_FALSE(world.session->isEnrolling.get());
    expectNear(world.profile->enrolledVectorCopy(), landmarkSignature(test::faceA()));
    EXPECT_EQ(world.keychain->calls(),
              (std::vector<Operation>{Operation::copyData, Operation::update, Operation::add}));
    world.runTo(40.0);
    EXPECT_FALSE(world.session->enrollmentError.get());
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
    world.session->startEnrollment();
    world.framesBetween(0.0, 3.0, 0.5);
    world.runTo(3.5);

    EXPECT_FALSE(world.session->isEnrolling.get());
    EXPECT_EQ(world.session->enrollmentProgress.get(), 0);
    EXPECT_FALSE(world.session->enrollmentError.get());
    EXPECT_EQ(world.profile->profileError.get(),
              "Could not save the face profile. Your previous profile is unchanged. Try again.");
    EXPECT_TRUE(world.profile->isEnrolled.get());
    EXPECT_EQ(world.profile->enrolledVectorCopy(), oldProfile);
    EXPECT_EQ(FaceEnrollmentManager::floats(
                  world.keychain->item("com.tallowmere.sentrel", "faceEmbedding")->data),
              oldProfile);
    // Recognition is not switched on by a failed enrollment; monitoring restarts regardless.
    EXPECT_EQ(std::count(world.hostCalls.begin(), world.hostCalls.end(), "faceRecognitionOn"), 0);
    EXPECT_EQ(world.hostCalls.back(), "startMonitoring");
}

TEST(EnrollmentSessionTest, PostsOfAGoneSessionDoNothing) {
    FaceWorld world;
    world.session->startEnrollment();
    world.session->cancelEnrollment();
    world.hostCalls.clear();
    world.session.reset();  // the owner went away with posts outstanding
    world.runTo(30.0);
    EXPECT_TRUE(world.hostCalls.empty());
}

}  // namespace
}  // namespace sentrel
