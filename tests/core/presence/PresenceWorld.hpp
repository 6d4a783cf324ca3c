#pragma once

// A small world for presence tests: virtual time, the simulated camera, a settings store over an
// in-memory defaults store, a recording action engine and a face counter that tests steer.

#include <atomic>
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
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/SimCamera.hpp"

namespace sentrel::testing {

class MemoryDefaults final : public KeyValueStore {
public:
    std::optional<StoredValue> object(std::string_view key) const override {
        auto found = values_.find(std::string(key));
        if (found == values_.end())
            return std::nullopt;
        return found->second;
    }
    void set(std::string_view key, StoredValue value) override {
        values_[std::string(key)] = std::move(value);
    }
    void remove(std::string_view key) override { values_.erase(std::string(key)); }

private:
    std::map<std::string, StoredValue> values_;
};

class NoLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
    std::optional<std::string> registerApp() override { return std::nullopt; }
    std::optional<std::string> unregisterApp() override { return std::nullopt; }
};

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

// Stands in for the face analysis: each analysed frame counts `faces` (nothing while empty) and
// remembers what the frame queue offered it.
class ScriptedFaces final : public FrameAnalyzer {
public:
    void analyzeFrame(CameraPresenceManager& manager, const Frame&,
                      std::int64_t generation) override {
        ++analysed;
        lastProfile = manager.recognitionProfile();
        lastEnrollmentActive = manager.enrollmentActive();
        const int count = faces.load();
        if (count != kSilent)
            manager.deliverDetection(count, generation);
    }

    static constexpr int kSilent = -1000;
    std::atomic<int> faces{kSilent};
    std::atomic<int> analysed{0};
    // Frame queue only; read by the test after the queues ran.
    std::optional<std::vector<float>> lastProfile;
    bool lastEnrollmentActive = false;
};

class FixedProfile final : public EnrolledProfileSource {
public:
    std::optional<std::vector<float>> copyEnrolledVector() const override { return profile; }
    std::optional<std::vector<float>> profile;
};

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

        CameraPresenceManager::Dependencies deps;
        deps.main = scheduler.mainShared();
        deps.makeSerialExecutor = [this](const std::string& label) {
            auto executor = scheduler.makeExecutor(label);
            queueLabels.push_back(label);
            return executor;
        };
        deps.camera = camera;
        deps.clock = &scheduler;
        deps.frameAnalyzer = faces;
        manager = CameraPresenceManager::create(std::move(deps));
        manager->setSettings(settings);
        manager->setPresenceActions(actions);
        manager->setEnrolledProfileSource(profile);
        actions->watch(&manager->presenceState);
        manager->onTrigger = [this] { ++triggers; };
    }

    ~PresenceWorld() {
        // Pending work may hold the manager; drop it before the camera and the scheduler.
        manager.reset();
    }

    // Seconds since the world was made.
    double elapsed() const { return secondsBetween(origin, scheduler.now()); }
    void advanceTo(double seconds) { scheduler.advanceTo(addSeconds(origin, seconds)); }
    TimePoint at(double seconds) const { return addSeconds(origin, seconds); }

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
    MemoryDefaults defaults;
    NoLoginItem loginItem;
    sim::RecordingLogSink log;
    std::shared_ptr<SettingsManager> settings =
        std::make_shared<SettingsManager>(defaults, loginItem, log, scheduler);
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    std::shared_ptr<ScriptedFaces> faces = std::make_shared<ScriptedFaces>();
    std::shared_ptr<FixedProfile> profile = std::make_shared<FixedProfile>();
    std::vector<std::string> queueLabels;
    std::shared_ptr<CameraPresenceManager> manager;
    int triggers = 0;
};

}  // namespace sentrel::testing
