// The status item, its popover and the status icon's opacity.

#include <algorithm>

#include "core/presence/CameraPresenceManager.hpp"
#include "core/shell/AppDelegate.hpp"

namespace sentrel {
namespace {

constexpr const char* kMonitoringActive = "Monitoring active";
constexpr const char* kMonitoringPaused = "Monitoring paused";

}  // namespace

StatusBarButton* AppDelegate::button() const {
    return statusItem_ ? statusItem_->button() : nullptr;
}

void AppDelegate::setupStatusItem() {
    statusItem_ = services_.statusBar.makeStatusItem(kStatusItemLength);
    auto* statusButton = button();
    if (!statusButton)
        return;
    // A missing image leaves the button without one.
    statusButton->setImage(kStatusImageName, kStatusImageSide, true);
    statusButton->setAccessibilityLabel("Sentrel");
    std::weak_ptr<Anchor> weak = anchor_;
    statusButton->setAction([weak](StatusButtonEvent event) {
        if (auto anchor = weak.lock())
            anchor->delegate->handleStatusButtonClick(event);
    });
}

void AppDelegate::setupPopover() {
    popover_.setTransient(true);
    popover_.setAnimates(false);
    popover_.setContentSize(kPopoverWidth, 0);
    popover_.loadContent();
    std::weak_ptr<Anchor> weak = anchor_;
    popover_.setDidCloseHandler([weak] {
        if (auto anchor = weak.lock())
            anchor->delegate->popoverDidClose();
    });
}

void AppDelegate::handleStatusButtonClick(StatusButtonEvent event) {
    if (event == StatusButtonEvent::rightMouseUp)
        showStatusMenu();
    else
        togglePopover();
}

void AppDelegate::togglePopover() {
    auto* statusButton = button();
    if (!statusButton)
        return;
    const bool closedJustNow =
        secondsBetween(closedAt_, services_.clock.monotonicNow()) < kReopenGuardSeconds;
    if (popover_.isShown() || closedJustNow) {
        // The click that closed the popover (it closes on the mouse-down outside it) must not
        // open it again on its mouse-up.
        closedAt_ = Clock::distantPast();
        popover_.performClose();
        return;
    }
    popover_.show(statusButton->screenFrame(), PopoverEdge::minY);
    services_.application.activateIgnoringOtherApps();
    popover_.makeContentWindowKey();
    std::weak_ptr<Anchor> weak = anchor_;
    auto onClick = [weak] {
        if (auto anchor = weak.lock())
            anchor->delegate->closePopoverOnOutsideClick();
    };
    globalClickMonitor_ = services_.mouseMonitor.addGlobalMonitor(onClick);
    localClickMonitor_ = services_.mouseMonitor.addLocalMonitor(onClick);
}

void AppDelegate::closePopoverOnOutsideClick() {
    if (!popover_.isShown())
        return;
    const auto location = services_.mouseMonitor.mouseLocation();
    const auto frame = popover_.contentWindowFrame().value_or(ScreenRect{});
    if (!frame.contains(location))
        popover_.performClose();
}

void AppDelegate::popoverDidClose() {
    closedAt_ = services_.clock.monotonicNow();
    removeClickMonitors();
}

void AppDelegate::removeClickMonitors() {
    if (globalClickMonitor_) {
        services_.mouseMonitor.removeMonitor(*globalClickMonitor_);
        globalClickMonitor_.reset();
    }
    if (localClickMonitor_) {
        services_.mouseMonitor.removeMonitor(*localClickMonitor_);
        localClickMonitor_.reset();
    }
}

void AppDelegate::showStatusMenu() {
    if (!statusItem_)
        return;
    auto& application = services_.application;
    std::vector<StatusMenuItem> menu;
    menu.push_back(
        {"Preferences…", ",", weakly([](AppDelegate& self) { self.openPreferencesFromMenu(); })});
    menu.push_back({"Check for Updates…", "",
                    weakly([](AppDelegate& self) { self.checkForUpdatesFromMenu(); })});
    menu.push_back(StatusMenuItem::separator());
    menu.push_back({"Quit Sentrel", "q", [&application] { application.terminate(); }});
    statusItem_->setMenu(std::move(menu));
    if (auto* statusButton = button())
        statusButton->performClick();
    // Detached on the next turn, so that the next click reaches the action again instead of
    // opening the menu.
    services_.main->post(weakly([](AppDelegate& self) {
        if (self.statusItem_)
            self.statusItem_->setMenu(std::nullopt);
    }));
}

void AppDelegate::openPreferencesFromMenu() {
    openPreferences();
}

void AppDelegate::checkForUpdatesFromMenu() {
    if (updaterController_)
        updaterController_->checkForUpdates();
}

void AppDelegate::updateStatusItemAppearance() {
    const bool monitoring = camera_->isMonitoring.get();
    if (!monitoring)
        stopStatusPulse();
    auto* statusButton = button();
    if (!statusButton)
        return;
    statusButton->setAlphaValue(monitoring ? kOpacityMonitoring : kOpacityPaused);
    statusButton->setAccessibilityValue(monitoring ? kMonitoringActive : kMonitoringPaused);
}

void AppDelegate::updateStatusIcon(const PresenceState& state) {
    auto* statusButton = button();
    if (!statusButton)
        return;
    stopStatusPulse();
    if (!camera_->isMonitoring.get()) {
        statusButton->setAlphaValue(kOpacityPaused);
        return;
    }
    switch (state.kind()) {
        case PresenceState::Kind::absent:
            startStatusPulse();
            break;
        case PresenceState::Kind::present:
            statusButton->setAlphaValue(camera_->isMonitoring.get() ? kOpacityMonitoring
                                                                    : kOpacityPaused);
            break;
        case PresenceState::Kind::triggered:
            statusButton->setAlphaValue(kOpacityDip);
            // Not cancelled by later changes of the state: a pulse that starts within the dip is
            // overwritten once, then goes on.
            services_.main->postAfter(Seconds{kDipSeconds}, weakly([](AppDelegate& self) {
                                          if (auto* later = self.button())
                                              later->setAlphaValue(self.camera_->isMonitoring.get()
                                                                       ? kOpacityMonitoring
                                                                       : kOpacityPaused);
                                      }));
            break;
    }
}

void AppDelegate::startStatusPulse() {
    auto* statusButton = button();
    if (!statusButton)
        return;
    if (services_.reduceMotion.shouldReduceMotion()) {
        statusButton->setAlphaValue(kOpacityReducedMotion);
        return;
    }
    auto rising = std::make_shared<bool>(true);
    statusButton->setAlphaValue(kOpacityMonitoring);
    std::weak_ptr<Anchor> weak = anchor_;
    pulseTimer_ =
        RepeatingTimer::schedule(*services_.main, Seconds{kPulseIntervalSeconds}, [weak, rising] {
            if (auto anchor = weak.lock())
                anchor->delegate->stepStatusPulse(*rising);
        });
}

void AppDelegate::stepStatusPulse(bool& rising) {
    auto* statusButton = button();
    if (!statusButton)
        return;
    if (rising) {
        statusButton->setAlphaValue(std::min(statusButton->alphaValue() + kPulseStep, 1.0));
        if (statusButton->alphaValue() >= 1.0)
            rising = false;
    } else {
        statusButton->setAlphaValue(
            std::max(statusButton->alphaValue() - kPulseStep, kOpacityPulseLow));
        if (statusButton->alphaValue() <= kOpacityPulseLow)
            rising = true;
    }
}

void AppDelegate::stopStatusPulse() {
    if (pulseTimer_) {
        pulseTimer_->invalidate();
        pulseTimer_.reset();
    }
}

}  // namespace sentrel
