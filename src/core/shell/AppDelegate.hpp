#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/ports/Application.hpp"
#include "core/ports/CameraPort.hpp"
#include "core/ports/GlobalShortcuts.hpp"
#include "core/ports/MouseEventMonitor.hpp"
#include "core/ports/Popover.hpp"
#include "core/ports/PreferencesWindow.hpp"
#include "core/ports/ReduceMotionSetting.hpp"
#include "core/ports/SleepWakeMonitor.hpp"
#include "core/ports/StatusBar.hpp"
#include "core/ports/Updater.hpp"
#include "core/presence/PresenceState.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"
#include "core/runtime/Published.hpp"
#include "core/runtime/RepeatingTimer.hpp"
#include "core/runtime/Subscription.hpp"
#include "core/shell/ActivationReasons.hpp"

namespace sentrel {

class ActionEngine;
class CameraPresenceManager;
class SettingsManager;

// What the application delegate is made with: the shared objects it wires together at launch
// and the platform facilities of the shell. Everything must outlive the delegate.
struct AppDelegateServices {
    std::shared_ptr<SettingsManager> settings;
    std::shared_ptr<CameraPresenceManager> camera;
    ActionEngine& actions;
    // `isEnrolled` of the face-profile manager (its first use creates that manager).
    const Published<bool>& isEnrolled;
    std::shared_ptr<Executor> main;
    const Clock& clock;
    // Asked for the camera authorization when the application becomes active.
    CameraPort& cameraAccess;
    StatusBar& statusBar;
    Popover& popover;
    MouseEventMonitor& mouseMonitor;
    Application& application;
    ActivationReasons& activation;
    // The preferences window's one controller, created on first use.
    std::function<PreferencesWindow&()> preferencesWindow;
    SleepWakeMonitor& sleepWake;
    GlobalShortcuts& shortcuts;
    Updater& updater;
    ReduceMotionSetting& reduceMotion;
    // Opens the onboarding window (OnboardingWindowController's show()); empty: nothing opens.
    std::function<void()> showOnboarding;
};

// The application delegate: when launching has finished it wires the settings store, the camera
// presence manager and the action engine together, creates the status item and its popover,
// subscribes to what decides whether the camera should run, and registers the global shortcut;
// afterwards it routes system events (sleep, wake, becoming active, reopen) and the status
// item's clicks. It holds no rules of its own beyond that wiring: whether the camera runs is
// decided by the camera presence manager. Main thread only.
class AppDelegate {
public:
    static constexpr double kStatusItemLength = 30;
    static constexpr double kStatusImageSide = 22;
    static constexpr const char* kStatusImageName = "mirel.menubar";
    static constexpr double kPopoverWidth = 380;
    static constexpr double kReopenGuardSeconds = 0.05;
    static constexpr double kPulseIntervalSeconds = 0.05;
    static constexpr double kPulseStep = 0.05;
    static constexpr double kDipSeconds = 0.15;
    static constexpr double kActiveHoursTickSeconds = 60;
    static constexpr double kPreferencesDelaySeconds = 0.2;

    // Opacities of the status button.
    static constexpr double kOpacityMonitoring = 1.0;
    static constexpr double kOpacityPaused = 0.3;
    static constexpr double kOpacityPulseLow = 0.5;
    static constexpr double kOpacityReducedMotion = 0.65;
    static constexpr double kOpacityDip = 0.2;

    explicit AppDelegate(AppDelegateServices services);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The running delegate: set at the start of launch; cleared only when that delegate is
    // destroyed (the application's lives for the whole process).
    static AppDelegate* shared();

    // ---- Platform callbacks ----
    // The end of launching, the user opening the running application again, and the popover's
    // close notice arrive here through the Qt adapters.
    void applicationDidFinishLaunching();
    // The user opened the running application again: opens the preferences; answers false.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void handleSleep();
    void handleWake();
    void handleDidBecomeActive();
    void handleToggleShortcut();
    void activeHoursTick();

    // ---- Status item and popover ----
    void handleStatusButtonClick(StatusButtonEvent event);
    void togglePopover();
    void showStatusMenu();
    void closePopoverOnOutsideClick();
    void popoverDidClose();
    void openPreferencesFromMenu();
    void checkForUpdatesFromMenu();
    void updateStatusItemAppearance();
    void updateStatusIcon(const PresenceState& state);

    // ---- Windows ----
    void openPreferences();

    // Read access for the views and for tests.
    StatusItem* statusItem() const { return statusItem_.get(); }
    TimePoint closedAt() const { return closedAt_; }
    bool isPulsing() const { return pulseTimer_ && pulseTimer_->isValid(); }
    bool hasClickMonitors() const { return globalClickMonitor_ || localClickMonitor_; }

private:
    // Callbacks that hold the delegate weakly lock this anchor: it dies with the delegate.
    struct Anchor {
        AppDelegate* delegate;
    };
    template <class F>
    auto weakly(F body) const;

    void setupStatusItem();
    void setupPopover();
    void observeSleepWake();
    void bindCameraState();
    void bindSettings();
    void bindActiveHours();
    void refreshStatusItem();
    void refreshStatusIcon(const PresenceState& state);
    void refreshMonitoring();
    void refreshMonitoringAndStatusItem();
    void presentOnboarding();
    void removeClickMonitors();
    void startStatusPulse();
    void stepStatusPulse(bool& rising);
    void stopStatusPulse();
    void showPreferencesWindow();
    StatusBarButton* button() const;

    // Fields in the order the delegate fills them.
    std::shared_ptr<SettingsManager> settings_;
    std::shared_ptr<CameraPresenceManager> camera_;
    ActionEngine& actions_;
    std::unique_ptr<StatusItem> statusItem_;
    Popover& popover_;
    TimePoint closedAt_ = Clock::distantPast();
    std::optional<MouseEventMonitor::Handle> globalClickMonitor_;
    std::optional<MouseEventMonitor::Handle> localClickMonitor_;
    std::unique_ptr<UpdaterController> updaterController_;
    SubscriptionBag cancellables_;
    std::shared_ptr<RepeatingTimer> pulseTimer_;

    // What the status icon was last drawn for by the camera state's subscriptions.
    struct DrawnPresence {
        PresenceState state;
        bool monitoring = false;
        friend bool operator==(const DrawnPresence&, const DrawnPresence&) = default;
    };
    std::optional<bool> drawnMonitoring_;
    std::optional<DrawnPresence> drawnPresence_;

    AppDelegateServices services_;
    std::shared_ptr<Anchor> anchor_;
    // Kept for the process: the workspace's sleep and wake notices, becoming active.
    Subscription sleepWakeObserver_;
    Subscription didBecomeActiveObserver_;
};

// Wraps `body(delegate, args...)` in a callback that holds the delegate weakly and does nothing
// once it is gone.
template <class F>
auto AppDelegate::weakly(F body) const {
    return [weak = std::weak_ptr<Anchor>(anchor_), body = std::move(body)](auto&&... args) {
        if (auto anchor = weak.lock())
            body(*anchor->delegate, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace sentrel
