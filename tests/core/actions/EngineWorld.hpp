/*
 * Builds one test fixture that wires an ActionEngine to simulated platform ports, a settings
 * manager and a notification center, all driven by a single VirtualScheduler, so a test moves time
 * only through advance(). The constructor lets a test seed the key-value store before
 * SettingsManager reads it. It then hooks the runner, playback, HTTP client and capturer into a
 * shared Timeline, so their events can be compared in order. Status changes from the engine
 * collect in statusHistory. The destructor winds the engine down and runs the clock forward so
 * that suspended tasks complete.
 */
#pragma once

// One action engine with every collaborator simulated, on one virtual timeline.

#include <functional>
#include <memory>
#include <string>

#include "core/actions/ActionEngine.hpp"
#include "core/actions/ActionScripts.hpp"
#include "core/actions/EngineFakes.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/SettingsManager.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/MemoryScreenshotFiles.hpp"
#include "platform/sim/RecordingHttpClient.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"
#include "platform/sim/ScriptedPrivacyAccess.hpp"
#include "platform/sim/ScriptedScreenCapturer.hpp"
#include "platform/sim/ScriptedWorkspace.hpp"
#include "platform/sim/SequentialUuidSource.hpp"
#include "platform/sim/SimulatedSessionLock.hpp"

namespace sentrel::test {

// String copies of the script sources, used to register scripted answers and to compare recorded
// sources by their exact text.
inline const std::string kLockShortcut{ActionScripts::lockShortcut};
inline const std::string kKeyboardLock{ActionScripts::keyboardLock};
inline const std::string kLockShortcutCheck{ActionScripts::lockShortcutCheck};
inline const std::string kSafariCheck{ActionScripts::safariReadinessCheck};
inline const std::string kChromeCheck{ActionScripts::chromeReadinessCheck};

struct EngineWorld {
    // `prepare` sets the stored settings up before the settings store loads them.
    explicit EngineWorld(const std::function<void(sim::InMemoryKeyValueStore&)>& prepare = {}) {
        // An empty std::function is allowed; the store then stays as it was constructed.
        if (prepare)
            prepare(defaults);
        // Must come after prepare so the manager reads the seeded values. It uses defaults,
        // loginItem, log and scheduler, which are declared above settings and so are already
        // constructed.
        settings = std::make_shared<SettingsManager>(defaults, loginItem, log, scheduler);
        engine = std::make_unique<ActionEngine>(
            playback, runner, notices, scheduler.mainShared(), scheduler,
            ActionEnginePorts{workspace, sessionLock, privacy, capturer, png, files, http, uuids,
                              notifier, log});
        engine->setSettings(settings);
        // Each hook appends a label to the shared timeline, so a test can check the relative order
        // of script runs, playback calls, webhooks and captures.
        runner.trace = [this](const std::string& e) { timeline.add(e); };
        playback.trace = [this](const std::string& e) { timeline.add(e); };
        http.onSend = [this](const HttpRequest&) { timeline.add("webhook"); };
        capturer.onCapture = [this](const sim::ScriptedScreenCapturer::CaptureCall&) {
            timeline.add("capture");
        };
        statusSubscription = engine->lastActionStatus.sink(
            [this](const std::optional<std::string>& s) { statusHistory.push_back(s); });
        // Clearing right after subscribing drops anything recorded during setup, so statusHistory
        // holds only what the test itself causes.
        statusHistory.clear();
    }

    // Lets every task run to its end before the world goes. A task that awaits another one
    // holds it while the other holds its waiter, so a pair left suspended would never be freed.
    ~EngineWorld() {
        // Detection is turned off, any running permission check is stopped, pending actions are
        // cancelled and the session-lock dictionary is cleared, in that order, before the clock
        // moves.
        settings->detectionEnabled = false;
        engine->handleDeparture();  // stops a permission check
        engine->cancelPendingActions(false);
        sessionLock.setDictionary(std::nullopt);
        // Two virtual minutes is longer than the longest script timeout these tests use (60 s for
        // permission probes), so every timer still waiting fires.
        scheduler.advanceBy(Seconds{120.0});
    }
    // Copying is deleted because the hooks above capture this; a copy's hooks would still point at
    // the original.
    EngineWorld(const EngineWorld&) = delete;
    EngineWorld& operator=(const EngineWorld&) = delete;

    // Time since the world was made.
    double elapsed() const {
        return secondsBetween(VirtualScheduler::defaultStart(), scheduler.now());
    }
    // Empty string when the engine holds no last status.
    std::string status() const { return engine->lastActionStatus.get().value_or(""); }
    std::string status(const std::string& key) const {
        auto it = engine->actionStatuses().find(key);
        return it == engine->actionStatuses().end() ? std::string("<none>") : it->second;
    }
    bool hasStatus(const std::string& key) const {
        return engine->actionStatuses().count(key) != 0;
    }
    void advance(double seconds) { scheduler.advanceBy(Seconds{seconds}); }

    VirtualScheduler scheduler;
    // Executor for the workspace and capturer simulations, made from the scheduler, which must
    // therefore be declared first.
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
    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    std::shared_ptr<SettingsManager> settings;
    // Declared after every port it refers to, so it is destroyed before them; statusSubscription,
    // declared last, is destroyed first and ends the sink before the engine goes.
    std::unique_ptr<ActionEngine> engine;
    std::vector<std::optional<std::string>> statusHistory;
    Subscription statusSubscription;
};

}  // namespace sentrel::test
