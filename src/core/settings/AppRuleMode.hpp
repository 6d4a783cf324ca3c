#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/KeyValueStore.hpp"

namespace sentrel {

// A per-app rule: overrides the global Watch and Shield choice while that application is front.
enum class AppRuleMode { watchMode, shieldMode, both, disabled };

// Bundle identifier -> rule.
using AppRules = std::map<std::string, AppRuleMode>;

// "Watch Mode", "Shield Mode", "Both", "Disabled": the stored value, identity and label.
std::string_view rawValue(AppRuleMode mode);
// Exact, case-sensitive match of a raw value; anything else gives no value.
std::optional<AppRuleMode> appRuleModeFromRawValue(std::string_view raw);
// All cases in declaration order (the order the rule editor lists them in).
inline constexpr std::array<AppRuleMode, 4> kAllAppRuleModes{
    AppRuleMode::watchMode, AppRuleMode::shieldMode, AppRuleMode::both, AppRuleMode::disabled};

inline constexpr std::string_view kAppRulesKey = "appRules";

// The rules stored as the data value under "appRules"; an empty map when absent or not decodable.
AppRules loadAppRules(const KeyValueStore& defaults);
// Stores the whole map as compact JSON data under "appRules".
void saveAppRules(KeyValueStore& defaults, const AppRules& rules);
// Encoding and decoding of the stored JSON object, exposed for tests and the editor.
std::string encodeAppRules(const AppRules& rules);
std::optional<AppRules> decodeAppRules(std::string_view json);

}  // namespace sentrel
