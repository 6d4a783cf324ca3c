#pragma once

// The camera presence manager on real threads and real time over the V4L2 camera and scripted
// devices (FakeV4l2) under a temporary root.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/ManagerWiring.hpp"
#include "core/presence/PresenceWorld.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/camera/FakeV4l2.hpp"
#include "platform/linux/TemporaryFolder.hpp"
#include "platform/linux/camera/V4l2Camera.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"

namespace sentrel::linux_platform::testing {

using namespace std::chrono_literals;

// A detector that sees `faces` faces in every frame it is given, and counts the frames.
class CountingVision final : public FaceVision {
public:
    VisionOutcome detectFaceRectangles(const sentrel::Frame&) override { return answer(); }
    VisionOutcome detectFaceLandmarks(const sentrel::Frame&) override { return answer(); }
    std::atomic<int> faces{1};
    std::atomic<int> analysed{0};

private:
    VisionOutcome answer() {
        ++analysed;
        std::vector<FaceObservation> found(static_cast<std::size_t>(faces.load()));
        return VisionOutcome::faces(std::move(found));
    }
};

struct CameraRig {
    // `present` sets up the devices that are there before the camera layer starts watching
    // for hot-plug: they come without a connected notice (and the retry that notice starts).
    explicit CameraRig(std::shared_ptr<FaceVision> vision = std::make_shared<CountingVision>(),
                       const std::function<void(FakeV4l2&)>& present = nullptr)
        : fake(std::make_shared<FakeV4l2>(folder.path())),
          camera((present ? present(*fake) : void(),
                  std::make_shared<V4l2Camera>(folder.path(), fake, false))),
          main(std::make_shared<RunLoopExecutor>("main")),
          settings(std::make_shared<SettingsManager>(defaults, loginItem, log, clock)),
          actions(std::make_shared<sentrel::testing::RecordingActions>()),
          vision_(std::move(vision)) {
        settings->watchModeEnabled = true;
        settings->useCustomTimer = true;
        settings->customTimerValue = 2;
        manager = CameraPresenceManager::create(
            test::realThreadDependencies(main, queues, clock, camera, vision_,
                                         std::make_shared<FaceEnrollmentManager>(keychain)));
        manager->setSettings(settings);
        manager->setPresenceActions(actions);
        manager->onTrigger = [this] { ++departures; };
    }

    ~CameraRig() {
        main->post([this] { manager->stopMonitoring(false); });
        main->runFor(Seconds{0.05});
        for (auto& queue : queues)
            test::drain(*queue);
    }

    void start() {
        main->post([this] { manager->startMonitoring(); });
    }

    // Runs the main loop until `done` holds; false after `limit`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return test::runMainUntil(*main, done, limit);
    }
    // Runs the main loop for `period`.
    void runFor(std::chrono::milliseconds period) {
        runUntil([] { return false; }, period);
    }

    bool monitoringWithFaces() const {
        return manager->isMonitoring.get() && manager->presenceState.get().isPresent() &&
               !manager->detectionError.get();
    }
    std::string error() const { return manager->detectionError.get().value_or(""); }

    TemporaryFolder folder;
    std::shared_ptr<FakeV4l2> fake;
    std::shared_ptr<V4l2Camera> camera;
    std::shared_ptr<RunLoopExecutor> main;
    // Before the queues: a frame still being analysed when the rig goes reads the clock, so the
    // clock must outlive the queues' threads.
    SystemClock clock;
    std::vector<std::shared_ptr<ThreadExecutor>> queues;
    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    sim::RecordingLogSink log;
    sim::InMemorySecretStore keychain;
    std::shared_ptr<SettingsManager> settings;
    std::shared_ptr<sentrel::testing::RecordingActions> actions;
    std::shared_ptr<FaceVision> vision_;
    std::shared_ptr<CameraPresenceManager> manager;
    int departures = 0;
};

// The text the manager shows while it retries after `reason`.
inline std::string retrying(std::string_view reason) {
    return std::string(reason) + std::string(CameraPresenceManager::kRetryingSuffix);
}

}  // namespace sentrel::linux_platform::testing
