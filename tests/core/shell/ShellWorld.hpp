#pragma once

// The application delegate with real core objects (settings store, camera presence manager,
// action engine) over simulated ports, on one virtual timeline. Launch is up to the test.

#include <memory>
#include <string>
#include <vector>

#include "core/actions/ActionEngine.hpp"
#include "core/engine/EngineFakes.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/PresenceWorld.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/SettingsManager.hpp"
#include "core/shell/ActivationReasons.hpp"
#include "core/shell/AppDelegate.hpp"
#include "core/shell/EnginePresenceActions.hpp"
#include "platform/sim/FixedReduceMotion.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/MemoryScreenshotFiles.hpp"
#include "platform/sim/RecordingApplication.hpp"
#include "platform/sim/RecordingHttpClient.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingPreferencesWindow.hpp"
#include "platform/sim/RecordingUpdater.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"
#include "platform/sim/ScriptedFaceVision.hpp"
#include "platform/sim/ScriptedGlobalShortcuts.hpp"
#include "platform/sim/ScriptedMouseEventMonitor.hpp"
#include "platform/sim/ScriptedPopover.hpp"
#include "platform/sim/ScriptedPrivacyAccess.hpp"
#include "platform/sim/ScriptedScreenCapturer.hpp"
#include "platform/sim/ScriptedStatusBar.hpp"
#include "platform/sim/ScriptedWorkspace.hpp"
#include "platform/sim/SequentialUuidSource.hpp"
#include "platform/sim/SimCamera.hpp"
#include "platform/sim/SimulatedSessionLock.hpp"
#include "platform/sim/SimulatedSleepWakeMonitor.hpp"

namespace sentrel::test {

// A defaults store that counts the writes of each key.
class CountingDefaults final : public KeyValueStore {
public:
    std::optional<StoredValue> object(std::string_view key) const override {
        return store_.object(key);
    }
    void set(std::string_view key, StoredValue value) override {
        writes.push_back(std::string(key));
        store_.set(key, std::move(value));
    }
    void remove(std::string_view key) override { store_.remove(key); }
    std::size_t writesOf(const std::string& key) const {
        return static_cast<std::size_t>(std::count(writes.begin(), writes.end(), key));
    }
    std::vector<std::string> writes;

private:
    MemoryKeyValueStore store_;
};

// Qt tests put their own windows in place of the simulated ones.
struct ShellOverrides {
    Popover* popover = nullptr;
    Application* application = nullptr;
    std::function<PreferencesWindow&()> preferences;
};

struct ShellWorld {
    using Overrides = ShellOverrides;

    // A built-in camera with ten frames a second; the settings start as the test prepares them
    // in `prepare` (before the settings store loads them).
    explicit ShellWorld(std::function<void(CountingDefaults&)> prepare = {},
                        Overrides overrides = {})
        : activation(overrides.application ? *overrides.application : application) {
        if (prepare)
            prepare(defaults);
        settings = std::make_shared<SettingsManager>(defaults, loginItem, log, scheduler);
        engine = std::make_unique<ActionEngine>(
            playback, runner, notices, scheduler.mainShared(), scheduler,
            ActionEnginePorts{workspace, sessionLock, privacy, capturer, png, files, http, uuids,
                              notifier, log});
        camera->setFrameInterval(Seconds{0.1});
        camera->addDevice(testing::makeCamera("builtin", "FaceTime HD Camera",
                                              CameraDeviceType::builtInWideAngle));
        CameraPresenceManager::Dependencies deps;
        deps.main = scheduler.mainShared();
        deps.makeSerialExecutor = [this](const std::string& label) {
            return scheduler.makeExecutor(label);
        };
        deps.camera = camera;
        deps.clock = &scheduler;
        deps.faceVision = vision;
        deps.faceEnrollment = faceProfile;
        camera->setFramesCarryImage(false);  // no image, nothing detected, until showFaces()
        manager = CameraPresenceManager::create(std::move(deps));
        presenceActions = std::make_shared<EnginePresenceActions>(*engine);
        manager->setPresenceActions(presenceActions);

        delegate = std::make_unique<AppDelegate>(AppDelegateServices{
            settings, manager, *engine, faceProfile->isEnrolled, scheduler.mainShared(), scheduler,
            *camera, statusBar, overrides.popover ? *overrides.popover : popover, mouse,
            overrides.application ? *overrides.application : application, activation,
            overrides.preferences ? overrides.preferences : [this]() -> PreferencesWindow& {
                ++preferencesControllersMade;
                return preferences;
            },
            sleepWake, shortcuts, updater, reduceMotion,
            [this] {
                trace.push_back("onboarding");
                if (onOnboarding)
                    onOnboarding();
            }});
    }

    ~ShellWorld() {
        // Let pending tasks end before the objects they use go.
        delegate.reset();
        settings->detectionEnabled = false;
        manager->stopMonitoring(false);
        scheduler.advanceBy(Seconds{120.0});
        manager.reset();
    }
    ShellWorld(const ShellWorld&) = delete;
    ShellWorld& operator=(const ShellWorld&) = delete;

    void launch() {
        scheduler.main().post([this] { delegate->applicationDidFinishLaunching(); });
    }
    // Runs the main turns that are due now, and everything they post.
    void settle() { scheduler.runUntilIdle(); }
    // From now on frames carry an image in which the detector finds `count` faces.
    void showFaces(int count) {
        camera->setFramesCarryImage(true);
        vision->setOutcome(VisionOutcome::faces(std::vector<FaceObservation>(
            static_cast<std::size_t>(std::max(count, 0)), testing::faceBox())));
    }
    // Frames analysed so far (one detector request each).
    std::size_t analysed() const { return vision->requestCount(); }
    void advance(double seconds) { scheduler.advanceBy(Seconds{seconds}); }
    sim::ScriptedStatusBarButton& button() { return *statusBar.last->scriptedButton(); }

    VirtualScheduler scheduler;
    std::shared_ptr<Executor> platform = scheduler.makeExecutor("platform");
    sim::RecordingLogSink log;
    Timeline timeline{scheduler};
    ScriptedRunner runner{scheduler};
    FakeMediaPlayback playback{scheduler};
    sim::ScriptedWorkspace workspace{platform};
    sim::SimulatedSessionLock sessionLock;
    sim::ScriptedPrivacyAccess privacy;
    sim::ScriptedScreenCapturer capturer{platform};
    sim::ScriptedPngEncoder png;
    sim::MemoryScreenshotFiles files;
    sim::RecordingHttpClient http;
    sim::SequentialUuidSource uuids;
    sim::RecordingUserNotifier notifier;
    NotificationCenter notices;
    CountingDefaults defaults;
    FixedLoginItem loginItem;
    std::shared_ptr<SettingsManager> settings;
    std::unique_ptr<ActionEngine> engine;

    std::shared_ptr<sim::SimCamera> camera = std::make_shared<sim::SimCamera>(platform);
    std::shared_ptr<sim::ScriptedFaceVision> vision = std::make_shared<sim::ScriptedFaceVision>();
    sim::InMemorySecretStore keychain;
    std::shared_ptr<FaceEnrollmentManager> faceProfile =
        std::make_shared<FaceEnrollmentManager>(keychain);
    std::shared_ptr<CameraPresenceManager> manager;
    std::shared_ptr<EnginePresenceActions> presenceActions;

    sim::ScriptedStatusBar statusBar;
    sim::ScriptedPopover popover;
    sim::ScriptedMouseEventMonitor mouse;
    sim::RecordingApplication application;
    ActivationReasons activation;
    sim::RecordingPreferencesWindow preferences;
    int preferencesControllersMade = 0;
    sim::SimulatedSleepWakeMonitor sleepWake;
    sim::ScriptedGlobalShortcuts shortcuts;
    sim::RecordingUpdater updater;
    sim::FixedReduceMotion reduceMotion;
    std::vector<std::string> trace;  // "onboarding" each time it opens
    std::function<void()> onOnboarding;
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace sentrel::test
