#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PresenceWorld.hpp"

namespace sentrel::testing {
namespace {

using Type = CameraDeviceType;

// A departure declared at about 5 s: no face from the start, sensitivity 5 s.
void departAt5(PresenceWorld& world) {
    world.settings->sensitivityTimerPreset = 5;
    world.showFaces(0);
    world.start();
    world.advanceTo(5.5);
    ASSERT_EQ(world.manager->presenceState.get(), PresenceState::triggered());
    ASSERT_EQ(world.triggers, 1);
}

// A camera hiccup during a departure must not forget it: the media paused at the departure is
// resumed only when the return finds the state still triggered.
TEST(CameraHiccupTest, ADeclaredDepartureSurvivesEveryCameraHiccup) {
    struct Case {
        std::string name;
        std::function<void(PresenceWorld&)> hiccup;
    };
    const std::vector<Case> cases = {
        {"a retry notice",
         [](PresenceWorld& w) {
             w.camera->raiseInterruption();
             w.scheduler.runUntilIdle();
             EXPECT_FALSE(w.manager->detectionError.get().value_or("").empty());
         }},
        {"retries exhausted",
         [](PresenceWorld& w) {
             w.camera->setBehaviour("builtin", {.delivers = false});
             w.advanceTo(300.0);
             ASSERT_TRUE(w.manager->retriesExhausted.get());
             w.camera->setBehaviour("builtin", {});
             w.onMain([&] { w.manager->retryCamera(); });
         }},
        {"a gap in the frames",
         [](PresenceWorld& w) {
             w.camera->setBehaviour("builtin", {.delivers = false});
             w.advanceTo(w.elapsed() + 2.5);
             w.camera->setBehaviour("builtin", {});
             w.advanceTo(w.elapsed() + 0.5);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceWorld world;
        departAt5(world);

        c.hiccup(world);
        EXPECT_EQ(world.manager->presenceState.get(), PresenceState::triggered());
        EXPECT_EQ(world.actions->returns, 0);

        world.showFaces(1);
        world.advanceTo(world.elapsed() + 3.0);
        EXPECT_EQ(world.actions->returns, 1);
        EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
        EXPECT_EQ(world.triggers, 1);
    }
}

// Another application taking the camera says nothing against it: the retry uses it again. A
// runtime error does mark it, and the retry moves to the other camera.
TEST(CameraHiccupTest, OnlyARealFailureMarksTheCameraInUseAsFailed) {
    for (const bool interruption : {true, false}) {
        SCOPED_TRACE(interruption ? "interruption" : "runtime error");
        PresenceWorld world;
        world.camera->addDevice(makeCamera("ext", "USB Camera", Type::external));
        world.start();
        world.advanceTo(1.0);
        ASSERT_EQ(world.camera->cameraInUse(), "builtin");
        if (interruption)
            world.camera->raiseInterruption();
        else
            world.camera->raiseRuntimeError();
        world.advanceTo(2.5);
        EXPECT_EQ(world.camera->cameraInUse(), interruption ? "builtin" : "ext");
    }
}

// Stopping ends the exhausted state with everything else: a later start is not held.
TEST(CameraHiccupTest, StopClearsRetriesExhausted) {
    PresenceWorld world;
    world.camera->setBehaviour("builtin", {.delivers = false});
    world.start();
    world.advanceTo(300.0);
    ASSERT_TRUE(world.manager->retriesExhausted.get());

    world.stop();
    EXPECT_FALSE(world.manager->retriesExhausted.get());
}

// An enrollment needs the user in front of the camera: an absence running when it starts ends,
// so that no departure fires while the user looks into the camera.
TEST(CameraHiccupTest, StartingAnEnrollmentEndsARunningAbsence) {
    PresenceWorld world;
    world.settings->sensitivityTimerPreset = 5;
    world.showFaces(0);
    world.start();
    world.advanceTo(3.0);
    ASSERT_TRUE(world.manager->presenceState.get().isAbsent());

    world.onMain([&] { world.manager->startEnrollment(); });
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
    world.advanceTo(9.0);
    EXPECT_EQ(world.triggers, 0);
}

// A camera marked as failed gets another chance after the user's "Retry camera" and after 30 s
// of healthy detection: then it is the better camera again and is used first.
TEST(CameraHiccupTest, RetryCameraAndAHealthyRunForgiveAFailedCamera) {
    for (const bool byRetry : {true, false}) {
        SCOPED_TRACE(byRetry ? "Retry camera" : "30 s of healthy detection");
        PresenceWorld world;
        world.camera->addDevice(makeCamera("ext", "USB Camera", Type::external));
        if (!byRetry)
            world.showFaces(1);
        world.start();
        world.advanceTo(1.0);
        world.camera->raiseRuntimeError();  // marks the built-in camera
        world.advanceTo(2.5);
        ASSERT_EQ(world.camera->cameraInUse(), "ext");

        if (byRetry) {
            // Interruptions (which mark nothing) use up the schedule on the external camera.
            for (int i = 0; i < 10 && !world.manager->retriesExhausted.get(); ++i) {
                world.camera->raiseInterruption();
                world.advanceTo(world.elapsed() + 31.0);
            }
            ASSERT_TRUE(world.manager->retriesExhausted.get());
            world.onMain([&] { world.manager->retryCamera(); });
            world.advanceTo(world.elapsed() + 1.0);
        } else {
            world.advanceTo(34.0);
            world.camera->raiseInterruption();
            world.advanceTo(36.0);
        }
        EXPECT_EQ(world.camera->cameraInUse(), "builtin");
    }
}

// A retries-exhausted notice that reaches the main thread after a stop (its generation has
// ended) leaves nothing exhausted behind. Retries run out at 125 s (see the schedule in the
// capture tests); the stop is queued on the main thread just after the failure, before its
// notice.
TEST(CameraHiccupTest, AnExhaustedNoticeOfAnEndedGenerationChangesNothing) {
    PresenceWorld world;
    world.camera->setBehaviour("builtin", {.delivers = false});
    world.start();
    world.advanceTo(124.0);
    ASSERT_FALSE(world.manager->retriesExhausted.get());
    world.scheduler.main().postAfter(Seconds{1.0}, [&] { world.manager->stopMonitoring(false); });
    world.advanceTo(126.0);
    EXPECT_FALSE(world.manager->retriesExhausted.get());
    EXPECT_NE(world.manager->detectionError.get(),
              "Camera unavailable. Automatic retries stopped. Click Retry camera.");
}

// The camera-status and no-camera notices that the capture start posts reach the main thread
// after the user switched detection off in between: their generation has ended, and they must
// leave neither a camera name nor a "retrying" line behind while nothing runs.
TEST(CameraHiccupTest, CameraNoticesOfAnEndedGenerationChangeNothing) {
    for (const bool withCamera : {true, false}) {
        SCOPED_TRACE(withCamera ? "camera-status notice" : "no-camera notice");
        PresenceWorld world(withCamera);
        Recording<std::optional<std::string>> status(world.manager->cameraStatus);
        Recording<std::optional<std::string>> errors(world.manager->detectionError);
        // Executors run in posting order: the start posts the capture start; the second task,
        // queued before that, posts the switch-off, which therefore runs after the capture
        // start and before the notice that the capture start posts.
        auto& main = world.scheduler.main();
        main.post([&] { world.manager->startMonitoring(); });
        main.post([&] {
            world.scheduler.main().post([&] {
                world.settings->detectionEnabled = false;
                world.manager->startMonitoring();
            });
        });
        world.advanceTo(10.0);
        EXPECT_EQ(world.manager->cameraStatus.get(), std::nullopt);
        EXPECT_EQ(world.manager->detectionError.get(), std::nullopt);
        EXPECT_FALSE(world.manager->isMonitoring.get());
        EXPECT_FALSE(world.camera->isAnySessionRunning());
        // Nothing but the switch-off's own clearing was ever shown.
        EXPECT_EQ(status.values, (std::vector<std::optional<std::string>>{std::nullopt}));
        EXPECT_EQ(errors.values, (std::vector<std::optional<std::string>>{std::nullopt}));
    }
}

// Moving to a better camera that was just plugged in says nothing against the one in use: when
// the better one goes away again, the retry returns to it, not to a worse one.
TEST(CameraHiccupTest, AFailoverToABetterCameraDoesNotMarkTheOneInUse) {
    PresenceWorld world(false);
    world.camera->addDevice(makeCamera("ext", "USB Camera", Type::external));
    world.camera->addDevice(makeCamera("phone", "Phone", Type::continuity));
    world.start();
    world.advanceTo(1.0);
    ASSERT_EQ(world.camera->cameraInUse(), "ext");

    world.camera->connect(makeCamera("int", "Built-in", Type::builtInWideAngle));
    world.advanceTo(2.0);
    ASSERT_EQ(world.camera->cameraInUse(), "int");

    world.camera->disconnect("int");
    world.advanceTo(4.0);
    EXPECT_EQ(world.camera->cameraInUse(), "ext");
}

}  // namespace
}  // namespace sentrel::testing
