#pragma once

#include <QObject>

#include <functional>

#include "core/ports/Application.hpp"

namespace sentrel {

// The application object over QApplication.
//
// Activation policy on a Linux desktop: there is no per-application dock policy there. An
// application shows in the taskbar (window list) exactly while it has an ordinary top-level
// window open, and otherwise only as its tray icon. So "regular" means: Sentrel's windows (the
// preferences and onboarding windows) are ordinary top-level windows that appear in the taskbar
// and can take focus; "accessory" (status-item only) means no such window is open and the only
// presence is the tray icon, the popover being a popup without a taskbar entry. The windows
// bring their taskbar entries with them as they open and close, so this object only records the
// policy that the open-window reasons decide (and announces it, for tests and diagnostics).
class QtApplication final : public QObject, public Application {
    Q_OBJECT
public:
    QtApplication();

    void setActivationPolicy(ActivationPolicy policy) override;
    void activateIgnoringOtherApps() override;
    void terminate() override;
    Subscription observeDidBecomeActive(std::function<void()> handler) override;

    ActivationPolicy activationPolicy() const { return policy_; }

Q_SIGNALS:
    void activationPolicyChanged(sentrel::ActivationPolicy policy);

private:
    ActivationPolicy policy_ = ActivationPolicy::accessory;
};

}  // namespace sentrel
