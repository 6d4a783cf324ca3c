// Opening the preferences window.

#include "core/shell/AppDelegate.hpp"

namespace sentrel {

void AppDelegate::openPreferences() {
    popover_.performClose();
    // The application shows as a regular one at once; the panel follows shortly after.
    services_.activation.acquireRegularActivation(ActivationReasons::kPreferences);
    services_.main->postAfter(Seconds{kPreferencesDelaySeconds},
                              weakly([](AppDelegate& self) { self.showPreferencesWindow(); }));
}

void AppDelegate::showPreferencesWindow() {
    if (services_.preferencesWindow)
        services_.preferencesWindow().showWindow();
    services_.application.activateIgnoringOtherApps();
}

}  // namespace sentrel
