#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sentrel {

class SettingsManager;

// The sensitivity timer as the popover offers it: three presets and "Custom", whose value -1
// stands for the custom number of seconds (onboarding offers the three presets only). Main
// thread only, like the settings store.
struct TimerOption {
    const char* label;
    int value;
};

inline constexpr int kCustomTimerSelection = -1;
inline constexpr int kCustomTimerMinimum = 10;
inline constexpr int kCustomTimerMaximum = 300;

inline constexpr std::array<TimerOption, 4> kTimerOptions{{
    {"5 sec", 5},
    {"15 sec", 15},
    {"30 sec", 30},
    {"Custom", kCustomTimerSelection},
}};

// The selected option: Custom while the custom timer is used, otherwise the stored preset (which
// may be a value no option has).
int timerSelection(const SettingsManager& settings);

// Stores a chosen option. Custom only switches the custom timer on; a preset switches it off and
// becomes the preset. The custom value is kept either way, for the next time Custom is chosen.
void setTimerSelection(SettingsManager& settings, int value);

// A whole decimal number: an optional single "+" or "-", then one or more ASCII digits and
// nothing else. None for anything else, and for numbers outside the signed 64-bit range.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

// Stores the typed custom seconds when they read as a number from 10 to 300; anything else
// (empty, unreadable, out of range) is ignored without a message. Returns whether it stored.
bool applyCustomTimerText(SettingsManager& settings, std::string_view text);

// The decimal form of the stored custom seconds, as the custom field shows them.
std::string customTimerText(const SettingsManager& settings);

}  // namespace sentrel
