#pragma once

#include <optional>
#include <string_view>

#include "core/runtime/Subscription.hpp"

namespace sentrel {

class SettingsManager;

// The modes page's bindings to the settings store: Watch, Shield and the sensitivity timer. The
// page keeps no state of its own; every choice is stored the moment it is made. Main thread only.
class OnboardingModes {
public:
    explicit OnboardingModes(SettingsManager& settings);

    // "Continue" while Watch or Shield is on, "Skip for Now" while both are off.
    std::string_view continueLabel() const;

    // The timer's selection is the stored preset (a preset none of 5, 15 and 30 selects no
    // segment). Choosing one switches the custom timer off, then stores the preset.
    int timerSelection() const;
    void setTimerSelection(int seconds);

    // While the page is shown, any change of the preset (from wherever it comes) switches the
    // custom timer off. The value the preset has when the page comes on screen is no change.
    void pageAppeared();
    void pageDisappeared();

private:
    SettingsManager& settings_;
    std::optional<int> lastPreset_;
    Subscription presetWatch_;
};

}  // namespace sentrel
