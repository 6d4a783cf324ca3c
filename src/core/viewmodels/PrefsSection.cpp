/*
 * Maps each preferences section to its title and sidebar symbol and back, and formats the version
 * and hour texts the window shows; everything here is plain lookup with no state.
 */
#include "core/viewmodels/PrefsSection.hpp"

#include "core/ports/SystemInfo.hpp"

namespace sentrel {

std::string_view rawValue(PrefsSection section) {
    switch (section) {
        case PrefsSection::general:
            return "General";
        case PrefsSection::vell:
            // The grace period and the global shortcut.
            return "Grace & Keys";
        case PrefsSection::appRules:
            return "Per-App Rules";
        case PrefsSection::orrin:
            // The face profile, the departure screenshot and the webhook.
            return "Face & Extras";
    }
    // Reached only for a value outside the enum; the empty title it gives matches no section in
    // fromRawValue.
    return {};
}

std::optional<PrefsSection> fromRawValue(std::string_view raw) {
    // The match is exact and case-sensitive: "general" gives none, and so does the empty text.
    for (const PrefsSection section : kAllPrefsSections) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}

std::string_view symbolName(PrefsSection section) {
    switch (section) {
        case PrefsSection::general:
            return "gearshape.fill";
        case PrefsSection::vell:
            return "star.fill";
        case PrefsSection::appRules:
            return "app.badge.fill";
        case PrefsSection::orrin:
            return "sparkles";
    }
    return {};
}

std::string appVersionString(const SystemInfo& systemInfo) {
    // When the lookup yields no value, "1.0" is shown.
    return systemInfo.bundleString("CFBundleShortVersionString").value_or("1.0");
}

std::string hourLabel(int h) {
    if (h == 0)
        return "12 AM";
    if (h >= 1 && h <= 11)
        return std::to_string(h) + " AM";
    if (h == 12)
        return "12 PM";
    // Hours 13 to 23 drop by twelve: 13 gives "1 PM", 23 gives "11 PM".
    return std::to_string(h - 12) + " PM";
}

std::optional<int> hourPickerIndex(int storedHour) {
    if (storedHour < 0 || storedHour > 23)
        return std::nullopt;
    // The hour doubles as the picker index because the picker lists the hours 0 to 23 in order.
    return storedHour;
}

}  // namespace sentrel
