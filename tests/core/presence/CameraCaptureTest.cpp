#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PresenceWorld.hpp"

namespace sentrel::testing {
namespace {

using Manager = CameraPresenceManager;
using Type = CameraDeviceType;

std::string retrying(const char* reason) {
    return std::string(reason) + ". Watch and Shield are paused; retrying camera.";
}
const std::string kExhausted = "Camera unavailable. Automatic retries stopped. Click Retry camera.";
const std::string kNoCamera = "No camera is ready. Watch and Shield are paused; retrying camera.";

// Records when the camera was started and what the error line said, in virtual seconds.
struct Timeline {
    explicit Timeline(PresenceWorld& world) : world_(world) {
        subscription = world.manager->detectionError.publisher().dropFirst().sink(
            [this](const std::optional<std::string>& text) {
                if (text)
                    errors.emplace_back(world_.elapsed(), *text);
            });
    }
    // Samples the start counter at each virtual step of `seconds`, noting when it grew.
    void runFor(double until, double step = 0.5) {
        std::size_t seen = world_.camera->startCount();
        while (world_.elapsed() < until - 1e-9) {
            world_.advanceTo(world_.elapsed() + step);
            if (world_.camera->startCount() != seen) {
                seen = world_.camera->startCount();
                starts.push_back(world_.elapsed());
            }
        }
    }

    std::vector<std::pair<double, std::string>> errors;
    std::vector<double> starts;
    Subscription subscription;

private:
    PresenceWorld& world_;
};

TEST(CameraRankTest, ScoresCameras) {
    struct Row {
        CameraDevice camera;
        int rank;
    };
    const std::vector<Row> rows = {
        {makeCamera("a", "Built-in", Type::builtInWideAngle), 0},
        {makeCamera("b", "USB", Type::external), 1},
        {makeCamera("c", "Phone", Type::continuity), 2},
        {makeCamera("d", "Built-in, lid closed", Type::builtInWideAngle, true), 10},
        {makeCamera("e", "USB, suspended", Type::external, true), 11},
        {makeCamera("f", "Phone, suspended", Type::continuity, true), 12},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Manager::cameraRank(row.camera), row.rank) << row.camera.localizedName;

    // A built-in wide-angle camera that is also a Continuity camera counts as built-in.
    auto both = makeCamera("g", "Odd", Type::builtInWideAngle);
    both.isContinuityCamera = true;
    EXPECT_EQ(Manager::cameraRank(both), 0);
}

struct SelectionCase {
    const char* name;
    std::vector<CameraDevice> devices;
    std::optional<std::string> defaultID;
    std::optional<std::string> chosen;  // nothing: no usable camera
    std::vector<std::string> undiscoverable = {};
};

TEST(CameraSelectionTest, PicksTheBestUsableCamera) {
    auto virtualCam = makeCamera("v", "Virtual Cam", Type::external);
    virtualCam.isVirtualTransport = true;
    const std::vector<SelectionCase> cases = {
        {"built-in before external",
         {makeCamera("ext", "USB", Type::external),
          makeCamera("int", "Built-in", Type::builtInWideAngle)},
         std::nullopt,
         "int"},
        {"a suspended built-in ranks behind a working external",
         {makeCamera("int", "Built-in", Type::builtInWideAngle, true),
          makeCamera("ext", "USB", Type::external)},
         std::nullopt,
         "ext"},
        {"equal scores: unique id ascending",
         {makeCamera("usb-B", "B", Type::external), makeCamera("usb-A", "A", Type::external)},
         std::nullopt,
         "usb-A"},
        {"Continuity behind external",
         {makeCamera("phone", "Phone", Type::continuity), makeCamera("zz", "USB", Type::external)},
         std::nullopt,
         "zz"},
        {"Desk View is never used, not even as the default",
         {makeCamera("desk", "Desk View", Type::deskView)},
         "desk",
         std::nullopt},
        {"a virtual camera when nothing else is there",
         {makeCamera("desk", "Desk View", Type::deskView), virtualCam},
         std::nullopt,
         "v"},
        {"a virtual camera behind every real one, even a suspended one",
         {virtualCam, makeCamera("int", "Built-in", Type::builtInWideAngle, true)},
         std::nullopt,
         "int"},
        {"the default camera joins the list when discovery missed it",
         {makeCamera("ext", "USB", Type::external),
          makeCamera("int", "Built-in", Type::builtInWideAngle)},
         "int",
         "int",
         {"int"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceWorld world(false);
        for (const auto& device : c.devices) {
            const bool listed = std::find(c.undiscoverable.begin(), c.undiscoverable.end(),
                                          device.uniqueID) == c.undiscoverable.end();
            world.camera->addDevice(device, {.discoverable = listed});
        }
        world.camera->setDefaultDevice(c.defaultID);
        world.start();
        EXPECT_EQ(world.camera->cameraInUse(), c.chosen);
        if (!c.chosen) {
            EXPECT_EQ(world.manager->detectionError.get(), kNoCamera);
        }
    }
}

TEST(CameraSelectionTest, ACameraWhoseInputFailsIsSkippedSilently) {
    PresenceWorld world(false);
    world.camera->addDevice(makeCamera("int", "Built-in", Type::builtInWideAngle),
                            {.inputFails = true});
    world.camera->addDevice(makeCamera("ext1", "USB 1", Type::external), {.refusesInput = true});
    world.camera->addDevice(makeCamera("ext2", "USB 2", Type::external));
    world.start();
    EXPECT_EQ(world.camera->cameraInUse(), "ext2");
    EXPECT_EQ(world.manager->cameraStatus.get(), "Camera: USB 2");
    EXPECT_EQ(world.manager->detectionError.get(), std::nullopt);
}

TEST(CameraRecoveryTest, AFailedBuiltInCameraGivesWayToTheExternalOneUntilItReconnects) {
    PresenceWorld world;
    world.camera->addDevice(makeCamera("ext", "USB Camera", Type::external));
    world.start();
    ASSERT_EQ(world.camera->cameraInUse(), "builtin");

    world.advanceTo(2.0);
    world.camera->raiseRuntimeError();
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.manager->detectionError.get(), retrying("Camera interrupted"));
    EXPECT_EQ(world.manager->cameraStatus.get(), std::nullopt);
    EXPECT_FALSE(world.camera->isAnySessionRunning());

    world.advanceTo(2.9);
    EXPECT_FALSE(world.camera->isAnySessionRunning());
    world.advanceTo(3.1);  // retry after 1 s; the built-in camera is marked failed
    EXPECT_EQ(world.camera->cameraInUse(), "ext");
    EXPECT_EQ(world.manager->cameraStatus.get(), "Camera: USB Camera");

    // Plugging the built-in camera in again clears its mark, and it is the better camera.
    world.camera->connect(makeCamera("builtin", "FaceTime HD Camera", Type::builtInWideAngle));
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.manager->detectionError.get(), retrying("Camera connection changed"));
    world.advanceTo(3.7);
    EXPECT_EQ(world.camera->cameraInUse(), "builtin");
}

TEST(CameraRecoveryTest, ABetterCameraFailsOverAfterHalfASecondWithoutCostingARetry) {
    PresenceWorld world(false);
    world.camera->addDevice(makeCamera("ext", "USB Camera", Type::external));
    world.start();
    world.advanceTo(1.0);
    // One real failure first, so that the schedule has advanced to its second delay (2 s).
    world.camera->raiseInterruption();
    world.advanceTo(2.5);  // retried after 1 s
    ASSERT_TRUE(world.camera->isAnySessionRunning());

    world.camera->connect(makeCamera("int", "Built-in", Type::builtInWideAngle));
    world.scheduler.runUntilIdle();
    EXPECT_FALSE(world.camera->isAnySessionRunning());
    world.advanceTo(2.9);
    EXPECT_FALSE(world.camera->isAnySessionRunning());
    world.advanceTo(3.1);
    EXPECT_EQ(world.camera->cameraInUse(), "int");

    // Losing the built-in camera now is a counted failure: the schedule's next delay is
    // still its second one (2 s), as the failover did not use one up.
    world.camera->disconnect("int");
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.manager->detectionError.get(), retrying("Camera connection changed"));
    world.advanceTo(5.0);
    EXPECT_FALSE(world.camera->isAnySessionRunning());
    world.advanceTo(5.2);
    EXPECT_EQ(world.camera->cameraInUse(), "ext");
}

TEST(CameraRecoveryTest, NoticesThatDoNotConcernTheCameraInUseChangeNothing) {
    PresenceWorld world;
    world.camera->addDevice(makeCamera("ext", "USB Camera", Type::external));
    world.showFaces(1);
    world.start();
    world.advanceTo(1.0);
    const auto generation = world.manager->currentLifecycleGeneration();

    world.camera->disconnect("ext");                                     // not in use
    world.camera->connect(makeCamera("usb2", "Worse", Type::external));  // not better
    auto audio = makeCamera("mic", "Microphone", Type::builtInWideAngle);
    audio.hasVideo = false;
    world.camera->postDeviceNotice(CameraNotification::deviceWasConnected, audio);
    world.camera->postDeviceNotice(CameraNotification::deviceWasDisconnected, std::nullopt);
    world.advanceTo(3.0);
    EXPECT_EQ(world.manager->currentLifecycleGeneration(), generation);
    EXPECT_EQ(world.camera->startCount(), 1u);
    EXPECT_TRUE(world.manager->isMonitoring.get());
    EXPECT_EQ(world.manager->detectionError.get(), std::nullopt);
}

TEST(CameraRecoveryTest, ManyObserversOfOneFailureActOnce) {
    PresenceWorld world;
    world.start();
    world.camera->raiseRuntimeError();
    world.camera->raiseInterruption();
    world.camera->disconnect("builtin");
    world.scheduler.runUntilIdle();
    // One failure, so one retry after the first delay (1 s); it finds no camera.
    world.advanceTo(5.0);
    EXPECT_EQ(world.camera->startCount(), 2u);
    EXPECT_EQ(world.manager->detectionError.get(), kNoCamera);
}

TEST(CameraRecoveryTest, TheWatchdogNoticesWhenFramesStop) {
    PresenceWorld world;
    world.showFaces(0);
    world.start();
    world.advanceTo(2.95);
    world.camera->setBehaviour("builtin", {.delivers = false});  // last frame at 2.9 s
    ASSERT_TRUE(world.manager->presenceState.get().isAbsent());

    Timeline timeline(world);
    world.advanceTo(11.9);  // the check at 6 s saw a frame 3.1 s old
    EXPECT_TRUE(timeline.errors.empty());
    world.advanceTo(12.0);
    ASSERT_EQ(timeline.errors.size(), 1u);
    EXPECT_EQ(timeline.errors[0], std::make_pair(12.0, retrying("Camera frames stopped")));
    EXPECT_FALSE(world.manager->isMonitoring.get());
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
}

TEST(CameraRecoveryTest, FramesThatCannotBeReadForLongStallTheCameraToo) {
    PresenceWorld world;
    world.showFaces(1);
    world.start();
    Timeline timeline(world);
    // Four seconds of damaged frames, then whole ones: a hiccup, nothing to report.
    world.advanceTo(1.0);
    world.camera->setFramesUnreadable(true);
    world.advanceTo(4.9);
    world.camera->setFramesUnreadable(false);
    world.advanceTo(11.9);
    EXPECT_TRUE(timeline.errors.empty());
    EXPECT_TRUE(world.manager->isMonitoring.get());

    // Frames keep coming, but from 11.9 s none can be read: the check at 18 s sees 6 s of them.
    world.camera->setFramesUnreadable(true);
    world.advanceTo(17.9);
    EXPECT_TRUE(timeline.errors.empty());
    world.advanceTo(18.0);
    ASSERT_EQ(timeline.errors.size(), 1u);
    EXPECT_EQ(timeline.errors[0], std::make_pair(18.0, retrying("Camera frames stopped")));
    EXPECT_FALSE(world.manager->isMonitoring.get());
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
    EXPECT_EQ(world.triggers, 0);
}

TEST(CameraRecoveryTest, ACameraGivenUpToAnotherApplicationIsLeftToItForTenSecondsAfterItsRelease) {
    struct Case {
        const char* what;
        std::optional<double> releasedAt;  // the other application closed the camera
        std::vector<double> starts;
    };
    const std::vector<Case> cases = {
        // A call program that met the camera busy closes it and tries again: the retry due at
        // 3 s waits, and the camera is taken back 10 s after the release.
        {"released at 2.5 s", 2.5, {12.5}},
        // Opened and closed at once: both notices are posted before either is handled.
        {"released as soon as opened", 2.0, {12.0}},
        // Still held by the other application: the schedule runs as after any interruption
        // (the camera layer refuses while it is busy).
        {"still held", std::nullopt, {3.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PresenceWorld world;
        world.showFaces(1);
        world.start();
        world.advanceTo(2.0);
        ASSERT_TRUE(world.manager->isMonitoring.get());
        Timeline timeline(world);
        world.camera->raiseInterruption();
        const auto release = [&] {
            world.camera->postDeviceNotice(
                CameraNotification::deviceWasConnected,
                makeCamera("builtin", "FaceTime HD Camera", Type::builtInWideAngle));
        };
        if (c.releasedAt == 2.0)
            release();
        world.scheduler.runUntilIdle();
        EXPECT_EQ(world.manager->detectionError.get(), retrying("Camera interrupted"));
        if (c.releasedAt && *c.releasedAt > 2.0) {
            world.advanceTo(*c.releasedAt);
            release();
        }
        timeline.runFor(14.0);
        EXPECT_EQ(timeline.starts, c.starts);
        EXPECT_TRUE(world.manager->isMonitoring.get());
    }
}

TEST(CameraRecoveryTest, ABusWithoutRoomForTheCameraIsNamedToTheUser) {
    PresenceWorld world;
    world.showFaces(1);
    world.start();
    world.advanceTo(1.0);
    world.camera->raiseRuntimeError(CameraFailure::insufficientBandwidth);
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.manager->detectionError.get(),
              retrying("Not enough bandwidth on the camera's connection"));
    EXPECT_FALSE(world.manager->isMonitoring.get());
}

TEST(CameraRecoveryTest, ACameraThatNeverDeliversRunsTheWholeScheduleThenStops) {
    PresenceWorld world;
    world.camera->setBehaviour("builtin", {.delivers = false});
    Timeline timeline(world);
    world.start();
    timeline.runFor(300.0);

    // Each capture fails 6 s after it starts; retries follow after 1, 2, 5, 15, 30, 30 s.
    EXPECT_EQ(timeline.starts, (std::vector<double>{7, 15, 26, 47, 83, 119}));
    std::vector<std::pair<double, std::string>> expected;
    for (double at : {6, 13, 21, 32, 53, 89})
        expected.emplace_back(at, retrying("Camera frames stopped"));
    expected.emplace_back(125, kExhausted);
    EXPECT_EQ(timeline.errors, expected);
    EXPECT_TRUE(world.manager->retriesExhausted.get());
    EXPECT_FALSE(world.manager->isMonitoring.get());
    EXPECT_EQ(world.manager->cameraStatus.get(), std::nullopt);
    EXPECT_EQ(world.camera->startCount(), 7u);

    // Starts are held until the user asks: "Retry camera" begins the schedule afresh.
    world.start();
    EXPECT_EQ(world.camera->startCount(), 7u);
    world.onMain([&] { world.manager->retryCamera(); });
    EXPECT_FALSE(world.manager->retriesExhausted.get());
    EXPECT_EQ(world.camera->startCount(), 8u);
    timeline.errors.clear();
    timeline.starts.clear();
    timeline.runFor(315.0);
    ASSERT_FALSE(timeline.errors.empty());
    EXPECT_EQ(timeline.errors[0], std::make_pair(306.0, retrying("Camera frames stopped")));
    ASSERT_FALSE(timeline.starts.empty());
    EXPECT_EQ(timeline.starts[0], 307.0);  // after 1 s again
}

TEST(CameraRecoveryTest, ACameraConnectedWhileNoneIsConfiguredRetriesAtOnce) {
    PresenceWorld world(false);
    world.start();
    EXPECT_EQ(world.manager->detectionError.get(), kNoCamera);
    EXPECT_FALSE(world.manager->isMonitoring.get());
    world.advanceTo(3.0);
    world.camera->connect(makeCamera("ext", "USB Camera", Type::external));
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.camera->cameraInUse(), "ext");
    EXPECT_EQ(world.manager->cameraStatus.get(), "Camera: USB Camera");
    EXPECT_EQ(world.manager->detectionError.get(), std::nullopt);
}

TEST(CameraRecoveryTest, AStopBetweenAFailureAndItsRetryCancelsTheRetry) {
    PresenceWorld world;
    world.start();
    world.advanceTo(1.0);
    world.camera->raiseRuntimeError();  // retry due at 2.0 s
    world.scheduler.runUntilIdle();
    world.advanceTo(1.5);
    world.stop();
    world.advanceTo(10.0);
    EXPECT_EQ(world.camera->startCount(), 1u);
    EXPECT_FALSE(world.manager->retriesExhausted.get());

    // The next start begins a clean schedule: its first failure retries after 1 s, and the
    // camera is no longer marked.
    world.camera->addDevice(makeCamera("ext", "USB Camera", Type::external));
    world.start();
    EXPECT_EQ(world.camera->cameraInUse(), "builtin");
    world.camera->raiseInterruption();
    world.scheduler.runUntilIdle();
    world.advanceTo(10.9);
    EXPECT_EQ(world.camera->startCount(), 2u);
    world.advanceTo(11.0);
    EXPECT_EQ(world.camera->startCount(), 3u);
}

TEST(CameraRecoveryTest, AStartWhileRunningNeitherReconfiguresNorArmsASecondWatchdog) {
    PresenceWorld world;
    world.start();
    const auto configurations = world.camera->configurationCount();
    world.advanceTo(1.0);
    world.start();
    world.start();
    EXPECT_EQ(world.camera->configurationCount(), configurations);
    EXPECT_EQ(world.camera->startCount(), 1u);

    // Frames stop after 1.4 s. A watchdog armed by the later start would check at 7 s and fail
    // (5.6 s without frames); the only watchdog checks at 6 s (4.6 s) and fails at 12 s.
    world.advanceTo(1.45);
    world.camera->setBehaviour("builtin", {.delivers = false});
    Timeline timeline(world);
    world.advanceTo(11.9);
    EXPECT_TRUE(timeline.errors.empty());
    world.advanceTo(12.0);
    EXPECT_EQ(timeline.errors.size(), 1u);
}

TEST(CameraRecoveryTest, ThirtySecondsOfHealthyDetectionResetTheSchedule) {
    for (bool withGap : {false, true}) {
        SCOPED_TRACE(withGap ? "with a gap" : "without a gap");
        PresenceWorld world;
        world.showFaces(1);
        world.start();
        world.advanceTo(1.0);
        world.camera->raiseInterruption();  // first delay (1 s) used up
        world.scheduler.runUntilIdle();
        world.advanceTo(2.0);
        ASSERT_TRUE(world.camera->isAnySessionRunning());

        // Healthy from the first count at 2.0 s. A 2.5 s pause in the frames restarts the run.
        if (withGap) {
            world.advanceTo(20.0);
            world.camera->setBehaviour("builtin", {.delivers = false});
            world.advanceTo(22.5);
            world.camera->setBehaviour("builtin", {});
        }
        world.advanceTo(33.0);
        EXPECT_TRUE(world.manager->isMonitoring.get());

        world.camera->raiseInterruption();
        world.scheduler.runUntilIdle();
        const auto starts = world.camera->startCount();
        world.advanceTo(34.05);
        // Reset: the first delay (1 s) again. Not reset: the second (2 s).
        EXPECT_EQ(world.camera->startCount(), withGap ? starts : starts + 1);
        world.advanceTo(35.05);
        EXPECT_EQ(world.camera->startCount(), starts + 1);
    }
}

TEST(CameraRecoveryTest, AbsenceIsClearedWhileTheCameraIsFailing) {
    PresenceWorld world;
    world.showFaces(0);
    world.start();
    world.advanceTo(2.0);
    ASSERT_TRUE(world.manager->presenceState.get().isAbsent());
    world.camera->raiseRuntimeError();
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.manager->presenceState.get(), PresenceState::present());
    EXPECT_FALSE(world.manager->isMonitoring.get());
}

TEST(CameraRecoveryTest, TearDownResetsTheProcessingClockSoTheFirstFrameIsAnalysedAtOnce) {
    PresenceWorld world;
    world.showFaces(1);
    world.start();
    world.advanceTo(0.8);  // analyses at 0.1 and 0.6 s
    ASSERT_EQ(world.analysed(), 2u);
    world.stop();
    world.start();  // the new session's first frame comes at 0.9 s, 0.3 s after the last analysis
    world.advanceTo(0.95);
    EXPECT_EQ(world.analysed(), 3u);
}

// Frames of an output that does not belong to the current generation never reach the analysis
// or the frame clock.
TEST(CameraRecoveryTest, FramesOfAnUnknownOrOldOutputAreDropped) {
    PresenceWorld world;
    world.showFaces(1);
    world.camera->setFrameInterval(Seconds{0.0});  // frames only when pushed
    world.start();
    const Frame image = Frame::make(2, 2, 8, std::vector<std::uint8_t>(16, 1));

    // Output ids the manager never recorded.
    for (CaptureOutputId stranger : {CaptureOutputId{0}, CaptureOutputId{9999}})
        world.manager->captureOutput(stranger, image);
    EXPECT_EQ(world.analysed(), 0u);

    world.camera->pushFrame();
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.analysed(), 1u);

    // With no frame for 6 s the watchdog fails the capture; the unknown frames did not count.
    world.advanceTo(3.0);
    world.manager->captureOutput(9999, image);
    world.advanceTo(6.0);
    EXPECT_EQ(world.manager->detectionError.get(), retrying("Camera frames stopped"));
}

}  // namespace
}  // namespace sentrel::testing
