#include "core/shell/AppDelegate.hpp"

#include <tuple>

#include "core/actions/ActionEngine.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {
namespace {

AppDelegate* sharedDelegate = nullptr;

}  // namespace

// The initializer takes the shared objects in this order: settings store, camera presence
// manager, action engine (each is created before, by the composition root, in the same order).
AppDelegate::AppDelegate(AppDelegateServices services)
    : settings_(services.settings),
      camera_(services.camera),
      actions_(services.actions),
      popover_(services.popover),
      services_(std::move(services)),
      anchor_(std::make_shared<Anchor>(Anchor{this})) {}

AppDelegate::~AppDelegate() {
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
    if (pulseTimer_)
        pulseTimer_->invalidate();
}

AppDelegate* AppDelegate::shared() {
    return sharedDelegate;
}

void AppDelegate::applicationDidFinishLaunching() {
    sharedDelegate = this;

    camera_->setSettings(settings_);
    actions_.setSettings(settings_);

    auto onTriggerHandler = weakly([](AppDelegate& self) { self.actions_.handleDeparture(); });
    camera_->onTrigger = onTriggerHandler;

    setupStatusItem();
    setupPopover();

    observeSleepWake();

    bindCameraState();
    bindSettings();
    bindActiveHours();

    // Never kept nor stopped: it re-evaluates the active hours as the clock passes their start
    // or end, for as long as the delegate lives.
    std::weak_ptr<Anchor> weak = anchor_;
    std::weak_ptr<RepeatingTimer> timer =
        RepeatingTimer::schedule(*services_.main, Seconds{kActiveHoursTickSeconds}, [weak] {
            if (auto anchor = weak.lock())
                anchor->delegate->activeHoursTick();
        });
    std::ignore = timer;

    // Queued, so it opens after launch returns and after the subscriptions' first deliveries.
    if (!settings_->hasCompletedOnboarding.get())
        services_.main->post(weakly([](AppDelegate& self) { self.presentOnboarding(); }));

    updaterController_ = services_.updater.startStandardController();

    didBecomeActiveObserver_ = services_.application.observeDidBecomeActive(
        weakly([](AppDelegate& self) { self.handleDidBecomeActive(); }));

    updateStatusItemAppearance();

    services_.shortcuts.onKeyUp(kToggleDetectionShortcut,
                                weakly([](AppDelegate& self) { self.handleToggleShortcut(); }));
}

void AppDelegate::observeSleepWake() {
    sleepWakeObserver_ = services_.sleepWake.observe(
        services_.main, weakly([](AppDelegate& self) { self.handleSleep(); }),
        weakly([](AppDelegate& self) { self.handleWake(); }));
}

// The subscriptions' callbacks, each reached through a weak hold on the delegate.
// The camera manager assigns its monitoring flag and presence state again with every analysed
// frame, equal or not, and each assignment is delivered. Redrawing on each delivery would put the
// pulse back to full twice a second and dip the icon again on every analysis after a departure,
// so the icon follows changes only: of the monitoring flag, and of the presence state together
// with the monitoring flag it was drawn under.
void AppDelegate::refreshStatusItem() {
    const bool monitoring = camera_->isMonitoring.get();
    if (drawnMonitoring_ == monitoring)
        return;
    drawnMonitoring_ = monitoring;
    updateStatusItemAppearance();
}

void AppDelegate::refreshStatusIcon(const PresenceState& state) {
    const DrawnPresence drawn{state, camera_->isMonitoring.get()};
    if (drawnPresence_ == drawn)
        return;
    drawnPresence_ = drawn;
    updateStatusIcon(state);
}

void AppDelegate::refreshMonitoring() {
    camera_->startMonitoring();
}

void AppDelegate::refreshMonitoringAndStatusItem() {
    camera_->startMonitoring();
    updateStatusItemAppearance();
    // That put the opacity back to full or paused: the next presence delivery draws its state
    // again (a steady reduced-motion opacity, a pulse).
    drawnPresence_.reset();
}

void AppDelegate::bindCameraState() {
    const auto& main = services_.main;
    camera_->isMonitoring.publisher()
        .receiveOn(main)
        .sink(weakly([](AppDelegate& self, const bool&) { self.refreshStatusItem(); }))
        .store(cancellables_);
    camera_->presenceState.publisher()
        .receiveOn(main)
        .sink(weakly(
            [](AppDelegate& self, const PresenceState& state) { self.refreshStatusIcon(state); }))
        .store(cancellables_);
}

void AppDelegate::bindSettings() {
    const auto& main = services_.main;
    auto refreshMonitoring = [](AppDelegate& self, const auto&) { self.refreshMonitoring(); };
    settings_->detectionEnabled.publisher()
        .receiveOn(main)
        .sink(weakly(refreshMonitoring))
        .store(cancellables_);
    // The first use of the face profile's flag (the manager exists from the composition root).
    services_.isEnrolled.publisher()
        .receiveOn(main)
        .sink(weakly(refreshMonitoring))
        .store(cancellables_);
    combineLatest(settings_->watchModeEnabled.publisher(), settings_->shieldModeEnabled.publisher(),
                  settings_->appRules.publisher(), settings_->faceRecognitionEnabled.publisher())
        .receiveOn(main)
        .sink(weakly([](AppDelegate& self, const auto&) { self.refreshMonitoringAndStatusItem(); }))
        .store(cancellables_);
}

void AppDelegate::bindActiveHours() {
    // Its first combined value is skipped: launch itself starts nothing.
    combineLatest(settings_->activeHoursEnabled.publisher(),
                  settings_->activeHoursStart.publisher(), settings_->activeHoursEnd.publisher())
        .dropFirst()
        .receiveOn(services_.main)
        .sink(weakly([](AppDelegate& self, const auto&) { self.refreshMonitoring(); }))
        .store(cancellables_);
}

void AppDelegate::presentOnboarding() {
    if (services_.showOnboarding)
        services_.showOnboarding();
}

bool AppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
    openPreferences();
    return false;
}

void AppDelegate::activeHoursTick() {
    if (settings_->activeHoursEnabled.get())
        camera_->startMonitoring();
}

void AppDelegate::handleSleep() {
    // Capture stops, but what was paused survives for the return.
    camera_->stopMonitoring(true);
}

void AppDelegate::handleWake() {
    camera_->startMonitoring();
}

void AppDelegate::handleDidBecomeActive() {
    const bool wasDenied = camera_->cameraPermissionDenied.get();
    const auto status = services_.cameraAccess.authorizationStatus();
    const bool denied = status == CameraAuthorizationStatus::restricted ||
                        status == CameraAuthorizationStatus::denied;
    camera_->cameraPermissionDenied = denied;
    if (wasDenied && !denied)
        camera_->startMonitoring();
}

void AppDelegate::handleToggleShortcut() {
    settings_->detectionEnabled = !settings_->detectionEnabled.get();
}

}  // namespace sentrel
