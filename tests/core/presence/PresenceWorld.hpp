#pragma once

// A small world for presence tests: virtual time, the simulated camera, a settings store over an
// in-memory defaults store, a recording action engine, and a scripted face detector behind the
// manager's real frame analysis that tests steer.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/KeyValueStore.hpp"
#include "core/ports/LoginItem.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/SettingsManager.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/ScriptedFaceVision.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"
#include "platform/sim/SimCamera.hpp"

namespace sentrel::testing {

// Records the engine calls, and what the presence state was when each return arrived.
class RecordingActions final : public PresenceActions {
public:
    explicit RecordingActions(const Published<PresenceState>* state = nullptr) : state_(state) {}
    void watch(const Published<PresenceState>* state) { state_ = state; }

    void handleReturn() override {
        ++returns;
        if (state_)
            statesAtReturn.push_back(state_->get());
    }
    void cancelPendingActions(bool keepingPausedMedia) override {
        cancels.push_back(keepingPausedMedia);
    }

    int returns = 0;
    std::vector<PresenceState> statesAtReturn;
    std::vector<bool> cancels;

private:
    const Published<PresenceState>* state_;
};

// A face as the rectangle request reports it: a box, no landmarks.
inline FaceObservation faceBox() {
    FaceObservation face;
    face.boundingBox = NormalizedRect{0.3, 0.3, 0.4, 0.4};
    return face;
}

// Every value a published property was assigned, in order.
template <class T>
struct Recording {
    explicit Recording(const Published<T>& property) {
        subscription = property.publisher().dropFirst().sink(
            [this](const T& value) { values.push_back(value); });
    }
    std::vector<T> values;
    Subscription subscription;
};

inline CameraDevice makeCamera(std::string id, std::string name, CameraDeviceType type,
                               bool suspended = false) {
    CameraDevice device;
    device.uniqueID = std::move(id);
    device.localizedName = std::move(name);
    device.deviceType = type;
    device.isContinuityCamera = type == CameraDeviceType::continuity;
    device.isSuspended = suspended;
    return device;
}

struct PresenceWorld {
    // A built-in camera delivering ten frames a second, Watch on, camera access granted.
    explicit PresenceWorld(bool withBuiltInCamera = true) {
        camera->setFrameInterval(Seconds{0.1});
        if (withBuiltInCamera) {
            camera->addDevice(
                makeCamera("builtin", "FaceTime HD Camera", CameraDeviceType::builtInWideAngle));
        }
        settings->watchModeEnabled = true;
        // Until a test shows faces, samples come without an image: they keep the frame clock
        // and the throttle, but nothing is detected or counted.
        camera->setFramesCarryImage(false);

        CameraPresenceManager::Dependencies deps;
        deps.main = scheduler.mainShared();
        deps.makeSerialExecutor = [this](const std::string& label) {
            auto executor = scheduler.makeExecutor(label);
            queueLabels.push_back(label);
            queues[label] = executor;
            return executor;
        };
        deps.camera = camera;
        deps.clock = &scheduler;
        deps.faceVision = vision;
        deps.faceEnrollment = faceProfile;
        manager = CameraPresenceManager::create(std::move(deps));
        manager->setSettings(settings);
        manager->setPresenceActions(actions);
        actions->watch(&manager->presenceState);
        manager->onTrigger = [this] { ++triggers; };
    }

    ~PresenceWorld() {
        // Pending work may hold the manager; drop it before the camera and the scheduler.
        manager.reset();
    }

    // Seconds since the world was made.
    double elapsed() const { return secondsBetween(origin, scheduler.monotonicNow()); }
    void advanceTo(double seconds) { scheduler.advanceTo(addSeconds(origin, seconds)); }
    TimePoint at(double seconds) const { return addSeconds(origin, seconds); }

    // From now on frames carry an image in which the detector finds `count` faces.
    void showFaces(int count) {
        camera->setFramesCarryImage(true);
        vision->setOutcome(VisionOutcome::faces(
            std::vector<FaceObservation>(static_cast<std::size_t>(std::max(count, 0)), faceBox())));
    }
    // Analysed frames so far (one detector request each).
    std::size_t analysed() const { return vision->requestCount(); }
    // The frame queue ("com.tallowmere.sentrel.camera").
    Executor& frameQueue() { return *queues.at(CameraPresenceManager::kVideoQueueLabel); }

    // Starts monitoring on the main executor and lets everything due run.
    void start() {
        scheduler.main().post([this] { manager->startMonitoring(); });
        scheduler.runUntilIdle();
    }
    void stop(bool keepingPausedMedia = false) {
        scheduler.main().post(
            [this, keepingPausedMedia] { manager->stopMonitoring(keepingPausedMedia); });
        scheduler.runUntilIdle();
    }
    void onMain(std::function<void()> work) {
        scheduler.main().post(std::move(work));
        scheduler.runUntilIdle();
    }

    VirtualScheduler scheduler;
    const TimePoint origin{scheduler.now()};
    std::shared_ptr<Executor> platform = scheduler.makeExecutor("platform");
    std::shared_ptr<sim::SimCamera> camera = std::make_shared<sim::SimCamera>(platform);
    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    sim::RecordingLogSink log;
    std::shared_ptr<SettingsManager> settings =
        std::make_shared<SettingsManager>(defaults, loginItem, log, scheduler);
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    std::shared_ptr<sim::ScriptedFaceVision> vision = std::make_shared<sim::ScriptedFaceVision>();
    sim::InMemorySecretStore keychain;
    std::shared_ptr<FaceEnrollmentManager> faceProfile =
        std::make_shared<FaceEnrollmentManager>(keychain);
    std::vector<std::string> queueLabels;
    std::map<std::string, std::shared_ptr<Executor>> queues;
    std::shared_ptr<CameraPresenceManager> manager;
    int triggers = 0;
};

}  // namespace sentrel::testing
