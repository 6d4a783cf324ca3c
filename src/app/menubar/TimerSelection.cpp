#include "app/menubar/TimerSelection.hpp"

#include <limits>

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
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == kMin)
        return std::nullopt;
    return -value;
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
