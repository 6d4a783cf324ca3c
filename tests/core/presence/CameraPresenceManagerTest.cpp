#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PresenceWorld.hpp"

namespace sentrel::testing {
namespace {

using Manager = CameraPresenceManager;

const std::string kDenied(Manager::kCameraAccessDeniedText);

TEST(CameraPresenceManagerTest, MakesItsTwoQueuesAndObservesTheCamera) {
    PresenceWorld world;
    EXPECT_EQ(world.queueLabels, (std::vector<std::string>{"com.tallowmere.sentrel.session",
                                                           "com.tallowmere.sentrel.camera"}));
    EXPECT_EQ(world.camera->observerCount(), 4u);
    EXPECT_EQ(world.camera->sessionCount(), 1u);
    EXPECT_FALSE(world.manager->isMonitoring.get());
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
}

TEST(CameraPresenceManagerTest, AWantedStartRunsTheCameraButLeavesMonitoringToTheFirstCount) {
    PresenceWorld world;
    world.start();
    EXPECT_TRUE(world.camera->isAnySessionRunning());
    EXPECT_EQ(world.camera->cameraInUse(), "builtin");
    EXPECT_EQ(world.manager->cameraStatus.get(), "Camera: FaceTime HD Camera");
    EXPECT_FALSE(world.manager->cameraPermissionDenied.get());
    EXPECT_FALSE(world.manager->isMonitoring.get());

    world.showFaces(1);
    world.advanceTo(1.0);
    EXPECT_TRUE(world.manager->isMonitoring.get());
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
}

// Each row leaves monitoring unwanted; the start then stops instead.
struct UnwantedCase {
    const char* name;
    std::function<void(PresenceWorld&)> arrange;
};

TEST(CameraPresenceManagerTest, AStartThatIsNotWantedStops) {
    const std::vector<UnwantedCase> cases = {
        {"detection off", [](PresenceWorld& w) { w.settings->detectionEnabled = false; }},
        {"Watch and Shield off, every rule disabled",
         [](PresenceWorld& w) {
             w.settings->watchModeEnabled = false;
             w.settings->appRules = AppRules{{"com.apple.Safari", AppRuleMode::disabled},
                                             {"com.google.Chrome", AppRuleMode::disabled}};
         }},
        {"outside the active hours",
         [](PresenceWorld& w) {
             w.settings->activeHoursStart = 22;
             w.settings->activeHoursEnd = 6;
             w.settings->activeHoursEnabled = true;
         }},
        {"no settings (no mode can be active)", [](PresenceWorld& w) { w.settings.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceWorld world;
        world.start();
        world.showFaces(1);
        world.advanceTo(1.0);
        ASSERT_TRUE(world.manager->isMonitoring.get());
        world.manager->detectionError = std::string("Camera interrupted. earlier text");

        c.arrange(world);
        world.start();
        EXPECT_FALSE(world.camera->isAnySessionRunning());
        EXPECT_FALSE(world.manager->isMonitoring.get());
        EXPECT_EQ(world.manager->cameraStatus.get(), std::nullopt);
        EXPECT_EQ(world.manager->detectionError.get(), std::nullopt);
        EXPECT_EQ(world.actions->cancels, std::vector<bool>{false});
        // Counts from the stopped capture are late and change nothing.
        world.advanceTo(3.0);
        EXPECT_FALSE(world.manager->isMonitoring.get());
    }
}

TEST(CameraPresenceManagerTest, ActiveHoursBeginningRestartsThroughTheNextStart) {
    PresenceWorld world;
    world.settings->activeHoursStart = 10;  // the clock reads 09:00
    world.settings->activeHoursEnd = 18;
    world.settings->activeHoursEnabled = true;
    world.start();
    EXPECT_FALSE(world.camera->isAnySessionRunning());
    world.advanceTo(3600.0);
    world.start();  // the periodic start of the launch wiring
    EXPECT_TRUE(world.camera->isAnySessionRunning());
}

// Access that is not granted: the flag, the text, and no capture.
TEST(CameraPresenceManagerTest, AccessDeniedOrRestrictedShowsTheTextAndStartsNoCapture) {
    for (auto status : {CameraAuthorizationStatus::denied, CameraAuthorizationStatus::restricted}) {
        PresenceWorld world;
        world.camera->setAuthorizationStatus(status);
        world.start();
        EXPECT_TRUE(world.manager->cameraPermissionDenied.get());
        EXPECT_FALSE(world.manager->isMonitoring.get());
        EXPECT_EQ(world.manager->detectionError.get(), kDenied);
        EXPECT_EQ(world.camera->startCount(), 0u);

        // While access stays denied, an unwanted start keeps the line.
        world.settings->detectionEnabled = false;
        world.start();
        EXPECT_EQ(world.manager->detectionError.get(), kDenied);

        // Granted later: the next start clears the flag and captures.
        world.camera->setAuthorizationStatus(CameraAuthorizationStatus::authorized);
        world.settings->detectionEnabled = true;
        world.start();
        EXPECT_FALSE(world.manager->cameraPermissionDenied.get());
        EXPECT_TRUE(world.camera->isAnySessionRunning());
    }
}

TEST(CameraPresenceManagerTest, AnUnknownAuthorizationIsHandledAsDeniedWithoutTheFlag) {
    PresenceWorld world;
    world.camera->setAuthorizationStatus(CameraAuthorizationStatus::other);
    world.start();
    EXPECT_FALSE(world.manager->cameraPermissionDenied.get());
    EXPECT_EQ(world.manager->detectionError.get(), kDenied);
    EXPECT_EQ(world.camera->startCount(), 0u);
}

// The flag is posted to a later main turn even though the check runs on main.
TEST(CameraPresenceManagerTest, ThePermissionFlagChangesOnALaterTurn) {
    PresenceWorld world;
    world.manager->cameraPermissionDenied = true;
    bool seenRightAfterStart = false;
    world.onMain([&] {
        world.manager->startMonitoring();
        seenRightAfterStart = world.manager->cameraPermissionDenied.get();
    });
    EXPECT_TRUE(seenRightAfterStart);
    EXPECT_FALSE(world.manager->cameraPermissionDenied.get());
}

TEST(CameraPresenceManagerTest, AnUndecidedAccessAsksAndFollowsTheAnswer) {
    {
        PresenceWorld world;
        world.camera->setAuthorizationStatus(CameraAuthorizationStatus::notDetermined);
        world.start();
        EXPECT_EQ(world.camera->pendingAccessRequests(), 1u);
        EXPECT_EQ(world.camera->startCount(), 0u);
        world.camera->answerAccessRequests(true);  // from the platform's thread
        world.scheduler.runUntilIdle();
        EXPECT_FALSE(world.manager->cameraPermissionDenied.get());
        EXPECT_TRUE(world.camera->isAnySessionRunning());
    }
    {
        PresenceWorld world;
        world.camera->setAuthorizationStatus(CameraAuthorizationStatus::notDetermined);
        world.start();
        world.camera->answerAccessRequests(false);
        world.scheduler.runUntilIdle();
        EXPECT_TRUE(world.manager->cameraPermissionDenied.get());
        EXPECT_EQ(world.manager->detectionError.get(), kDenied);
        EXPECT_EQ(world.camera->startCount(), 0u);
    }
}

TEST(CameraPresenceManagerTest, AnAnswerAfterAStopUpdatesOnlyThePermissionFlag) {
    for (bool granted : {true, false}) {
        PresenceWorld world;
        world.camera->setAuthorizationStatus(CameraAuthorizationStatus::notDetermined);
        world.start();
        world.stop();
        world.camera->answerAccessRequests(granted);
        world.scheduler.runUntilIdle();
        EXPECT_EQ(world.manager->cameraPermissionDenied.get(), !granted);
        EXPECT_EQ(world.camera->startCount(), 0u);
        EXPECT_EQ(world.manager->detectionError.get(), std::nullopt);
    }
}

TEST(CameraPresenceManagerTest, SleepKeepsADeclaredDepartureAndAStopDoesNot) {
    for (bool keeping : {true, false}) {
        SCOPED_TRACE(keeping ? "sleep" : "stop");
        PresenceWorld world;
        world.settings->sensitivityTimerPreset = 5;
        world.showFaces(0);
        world.start();
        world.advanceTo(6.0);
        ASSERT_EQ(world.manager->presenceState.get(), PresenceState::triggered());
        world.manager->cameraStatus = std::string("Camera: kept");
        world.manager->detectionError = std::string("kept");

        world.stop(keeping);
        EXPECT_EQ(world.manager->presenceState.get(),
                  keeping ? PresenceState::triggered() : PresenceState::present());
        EXPECT_EQ(world.actions->cancels, std::vector<bool>{keeping});
        EXPECT_FALSE(world.manager->isMonitoring.get());
        EXPECT_FALSE(world.camera->isAnySessionRunning());
        // A stop leaves the lines for the user interface alone.
        EXPECT_EQ(world.manager->cameraStatus.get(), "Camera: kept");
        EXPECT_EQ(world.manager->detectionError.get(), "kept");
    }
}

TEST(CameraPresenceManagerTest, SleepEndsARunningAbsence) {
    PresenceWorld world;
    world.showFaces(0);
    world.start();
    world.advanceTo(2.0);
    ASSERT_TRUE(world.manager->presenceState.get().isAbsent());
    world.stop(true);
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
}

// The profile handed over by a start decides what the frame queue counts: with recognition on,
// only the enrolled face (through landmark requests); with it off, every face (rectangles).
TEST(CameraPresenceManagerTest, TheFaceProfileIsHandedToTheFrameQueueOnEveryStart) {
    PresenceWorld world;
    const FaceObservation me = sim::faceWithRegionCentres(
        {{0.70, 0.62}, {0.30, 0.62}, {0.70, 0.75}, {0.30, 0.75}, {0.50, 0.45}, {0.50, 0.25}}, 0.02);
    const FaceObservation stranger = sim::faceWithRegionCentres(
        {{0.62, 0.58}, {0.38, 0.58}, {0.64, 0.80}, {0.36, 0.80}, {0.50, 0.38}, {0.50, 0.10}}, 0.02);
    ASSERT_TRUE(world.faceProfile->saveSignature(*landmarkSignature(me)));
    world.settings->faceRecognitionEnabled = true;
    world.camera->setFramesCarryImage(true);
    world.vision->setOutcome(VisionOutcome::faces({stranger, me}));
    world.start();
    world.advanceTo(1.0);
    EXPECT_EQ(world.vision->lastRequest(), sim::ScriptedFaceVision::Request::landmarks);
    EXPECT_TRUE(world.manager->isMonitoring.get());
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());

    world.vision->setOutcome(VisionOutcome::faces({stranger}));
    world.advanceTo(2.0);
    EXPECT_TRUE(world.manager->presenceState.get().isAbsent());

    world.settings->faceRecognitionEnabled = false;
    world.start();
    world.advanceTo(3.0);
    EXPECT_EQ(world.vision->lastRequest(), sim::ScriptedFaceVision::Request::rectangles);
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
}

TEST(CameraPresenceManagerTest, DuringAnEnrollmentAnUnwantedStartKeepsTheCameraRunning) {
    PresenceWorld world;
    world.settings->watchModeEnabled = false;
    world.onMain([&] { world.manager->startEnrollment(); });
    EXPECT_TRUE(world.manager->isEnrolling.get());
    EXPECT_TRUE(world.camera->isAnySessionRunning());

    world.showFaces(1);
    world.start();
    world.advanceTo(5.0);
    EXPECT_TRUE(world.camera->isAnySessionRunning());
    EXPECT_FALSE(world.manager->isMonitoring.get());
    // The frames went to the enrollment.
    EXPECT_EQ(world.vision->lastRequest(), sim::ScriptedFaceVision::Request::landmarks);
}

TEST(CameraPresenceManagerTest, AnEnrollmentTimesOutAfterTwentySeconds) {
    PresenceWorld world;
    world.showFaces(1);
    world.onMain([&] { world.manager->startEnrollment(); });
    world.advanceTo(19.9);
    EXPECT_TRUE(world.manager->isEnrolling.get());
    world.advanceTo(20.1);
    EXPECT_FALSE(world.manager->isEnrolling.get());
    EXPECT_EQ(world.manager->enrollmentError.get(),
              "Enrollment timed out. Check the camera and try again.");
    EXPECT_EQ(world.manager->enrollmentProgress.get(), 0);
    // Monitoring is wanted (Watch is on), so it was restarted and judges again.
    world.advanceTo(22.0);
    EXPECT_TRUE(world.camera->isAnySessionRunning());
    EXPECT_TRUE(world.manager->isMonitoring.get());
    EXPECT_EQ(world.vision->lastRequest(), sim::ScriptedFaceVision::Request::rectangles);
}

TEST(CameraPresenceManagerTest, ALaterEnrollmentMakesTheFirstTimeOutHarmless) {
    PresenceWorld world;
    world.onMain([&] { world.manager->startEnrollment(); });
    world.advanceTo(10.0);
    world.onMain([&] { world.manager->startEnrollment(); });
    world.advanceTo(25.0);  // the first attempt's time-out has passed
    EXPECT_TRUE(world.manager->isEnrolling.get());
    EXPECT_EQ(world.manager->enrollmentError.get(), std::nullopt);
    world.advanceTo(30.1);
    EXPECT_FALSE(world.manager->isEnrolling.get());
}

TEST(CameraPresenceManagerTest, AccessDeniedDuringAnEnrollmentCancelsIt) {
    PresenceWorld world;
    world.camera->setAuthorizationStatus(CameraAuthorizationStatus::denied);
    world.onMain([&] { world.manager->startEnrollment(); });
    EXPECT_FALSE(world.manager->isEnrolling.get());
    EXPECT_EQ(world.manager->detectionError.get(), kDenied);
    EXPECT_TRUE(world.manager->cameraPermissionDenied.get());
}

TEST(CameraPresenceManagerTest, AManagerThatIsGoneDropsLateWork) {
    PresenceWorld world;
    world.camera->setAuthorizationStatus(CameraAuthorizationStatus::notDetermined);
    world.start();
    std::weak_ptr<CameraPresenceManager> weak = world.manager;
    world.manager.reset();
    world.scheduler.runUntilIdle();
    EXPECT_TRUE(weak.expired());
    world.camera->answerAccessRequests(true);
    world.camera->raiseRuntimeError();
    world.camera->connect(makeCamera("ext", "USB Camera", CameraDeviceType::external));
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.camera->startCount(), 0u);
}

// A count analysed on the frame queue is posted to main holding the manager weakly: released
// in between, the count is dropped.
TEST(CameraPresenceManagerTest, ACountForAReleasedManagerIsDropped) {
    PresenceWorld world;
    world.camera->setFrameInterval(Seconds{0.0});  // frames only when pushed
    world.showFaces(1);
    world.start();
    std::weak_ptr<CameraPresenceManager> weak = world.manager;
    world.camera->pushFrame();
    // Queued behind the frame on the frame queue, so it runs before main takes the count.
    world.frameQueue().post([&world] { world.manager.reset(); });
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.analysed(), 1u);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace sentrel::testing
