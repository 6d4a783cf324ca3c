#pragma once

// The application delegate over the real core objects of CameraWorld (tests/core/engine: settings
// store, camera presence manager, action engine) and simulated ports, on one virtual timeline.
// Launch is up to the test.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/actions/CameraWorld.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/PresenceWorld.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/SettingsManager.hpp"
#include "core/shell/ActivationReasons.hpp"
#include "core/shell/AppDelegate.hpp"
#include "core/shell/EnginePresenceActions.hpp"
#include "platform/sim/FixedReduceMotion.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/RecordingApplication.hpp"
#include "platform/sim/RecordingPreferencesWindow.hpp"
#include "platform/sim/RecordingUpdater.hpp"
#include "platform/sim/ScriptedGlobalShortcuts.hpp"
#include "platform/sim/ScriptedMouseEventMonitor.hpp"
#include "platform/sim/ScriptedPopover.hpp"
#include "platform/sim/ScriptedStatusBar.hpp"
#include "platform/sim/SimCamera.hpp"
#include "platform/sim/SimulatedSleepWakeMonitor.hpp"

namespace sentrel::test {

// How many times `key` was stored (removals not counted).
inline std::size_t writesOf(const sim::InMemoryKeyValueStore& defaults, std::string_view key) {
    const auto writes = defaults.writes();
    return static_cast<std::size_t>(std::count_if(writes.begin(), writes.end(), [&](const auto& w) {
        return w.key == key && w.value.has_value();
    }));
}

// Qt tests put their own windows in place of the simulated ones.
struct ShellOverrides {
    Popover* popover = nullptr;
    Application* application = nullptr;
    std::function<PreferencesWindow&()> preferences;
};

struct ShellWorld : CameraWorld {
    using Overrides = ShellOverrides;

    // A built-in camera with ten frames a second; the settings start as the test prepares them
    // in `prepare` (before the settings store loads them).
    explicit ShellWorld(const std::function<void(sim::InMemoryKeyValueStore&)>& prepare = {},
                        Overrides overrides = {})
        : CameraWorld(prepare),
          activation(overrides.application ? *overrides.application : application) {
        camera->setFrameInterval(Seconds{0.1});
        camera->addDevice(testing::makeCamera("builtin", "FaceTime HD Camera",
                                              CameraDeviceType::builtInWideAngle));
        camera->setFramesCarryImage(false);  // no image, nothing detected, until showFaces()
        presenceActions = std::make_shared<EnginePresenceActions>(*engine.engine);
        manager->setPresenceActions(presenceActions);

        delegate = std::make_unique<AppDelegate>(AppDelegateServices{
            engine.settings, manager, *engine.engine, faceProfile->isEnrolled,
            engine.scheduler.mainShared(), engine.scheduler, *camera, statusBar,
            overrides.popover ? *overrides.popover : popover, mouse,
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
        settings().detectionEnabled = false;
        manager->stopMonitoring(false);
        engine.scheduler.advanceBy(Seconds{120.0});
        manager.reset();
    }

    void launch() {
        engine.scheduler.main().post([this] { delegate->applicationDidFinishLaunching(); });
    }
    // Runs the main turns that are due now, and everything they post.
    void settle() { engine.scheduler.runUntilIdle(); }
    // From now on frames carry an image in which the detector finds `count` faces.
    void showFaces(int count) {
        camera->setFramesCarryImage(true);
        vision->setOutcome(VisionOutcome::faces(std::vector<FaceObservation>(
            static_cast<std::size_t>(std::max(count, 0)), testing::faceBox())));
    }
    // Frames analysed so far (one detector request each).
    std::size_t analysed() const { return vision->requestCount(); }
    void advance(double seconds) { engine.scheduler.advanceBy(Seconds{seconds}); }
    sim::ScriptedStatusBarButton& button() { return *statusBar.last->scriptedButton(); }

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
