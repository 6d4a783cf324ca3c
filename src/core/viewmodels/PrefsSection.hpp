#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sentrel {

class SystemInfo;

// The sections of the preferences window, in sidebar order. A section's raw value is its title:
// the sidebar row, the page header and the row's accessibility label all show it.
enum class PrefsSection { general, vell, appRules, orrin };

inline constexpr std::array<PrefsSection, 4> kAllPrefsSections{
    PrefsSection::general, PrefsSection::vell, PrefsSection::appRules, PrefsSection::orrin};

// The title (raw value) of `section`.
std::string_view rawValue(PrefsSection section);
// The section whose title is `raw`; none for any other text.
std::optional<PrefsSection> fromRawValue(std::string_view raw);
// The name of the symbol its sidebar row shows.
std::string_view symbolName(PrefsSection section);

// The version the preferences window shows: the build's "CFBundleShortVersionString", else "1.0"
// (the version line then reads "Sentrel 1.0").
std::string appVersionString(const SystemInfo& systemInfo);

// The label of hour `h` (0 to 23) in a twelve-hour clock: "12 AM", "1 AM" ... "12 PM" ... "11 PM".
std::string hourLabel(int h);
// The picker entry of a stored hour: the hour itself for 0 to 23; none for any other value (a
// hand-edited defaults file), so that nothing is selected and it is never used as an index.
std::optional<int> hourPickerIndex(int storedHour);

}  // namespace sentrel
