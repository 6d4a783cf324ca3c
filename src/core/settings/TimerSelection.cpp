#include "core/settings/TimerSelection.hpp"

#include "core/actions/ScriptText.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {

int timerSelection(const SettingsManager& settings) {
    return settings.useCustomTimer.get() ? kCustomTimerSelection
                                         : settings.sensitivityTimerPreset.get();
}

void setTimerSelection(SettingsManager& settings, int value) {
    if (value == kCustomTimerSelection) {
        settings.useCustomTimer = true;
        return;
    }
    settings.useCustomTimer = false;
    settings.sensitivityTimerPreset = value;
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    return readWholeNumber(text);
}

bool applyCustomTimerText(SettingsManager& settings, std::string_view text) {
    if (text.empty())
        return false;
    const auto number = parseDecimalInteger(text);
    if (!number || *number < kCustomTimerMinimum || *number > kCustomTimerMaximum)
        return false;
    settings.customTimerValue = static_cast<int>(*number);
    return true;
}

std::string customTimerText(const SettingsManager& settings) {
    return std::to_string(settings.customTimerValue.get());
}

}  // namespace sentrel
