#pragma once

#include <functional>

#include "core/runtime/Subscription.hpp"
#include "core/viewmodels/PageLifetime.hpp"

namespace sentrel {

class SettingsManager;

// A preferences page that edits the settings store directly: its controls write the store, and
// every change of the store asks for one redraw on the next turn, which does nothing once the
// page is gone. Main thread.
class SettingsPageModel {
public:
    SettingsPageModel(SettingsManager& settings, Executor& main, std::function<void()> redraw);

    SettingsManager& settings() const { return settings_; }
    PageLifetime& lifetime() { return lifetime_; }
    bool isRedrawPending() const { return redraw_.isPending(); }

private:
    SettingsManager& settings_;
    PageLifetime lifetime_;
    PageRedraw redraw_;
    Subscription changes_;
};

}  // namespace sentrel
