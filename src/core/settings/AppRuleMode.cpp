#include "core/settings/AppRuleMode.hpp"

#include <nlohmann/json.hpp>

#include "core/settings/DefaultsReads.hpp"

namespace sentrel {

std::string_view rawValue(AppRuleMode mode) {
    switch (mode) {
        case AppRuleMode::watchMode:
            return "Watch Mode";
        case AppRuleMode::shieldMode:
            return "Shield Mode";
        case AppRuleMode::both:
            return "Both";
        case AppRuleMode::disabled:
            return "Disabled";
    }
    return {};
}

std::optional<AppRuleMode> appRuleModeFromRawValue(std::string_view raw) {
    for (const AppRuleMode mode : kAllAppRuleModes) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

// Compact JSON, e.g. {"com.apple.Safari":"Both"}; an empty text when a bundle identifier is not
// valid UTF-8, because such a map has no JSON form and must not be stored altered.
std::string encodeAppRules(const AppRules& rules) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [bundleID, mode] : rules)
        object[bundleID] = std::string(rawValue(mode));
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// All or nothing: one member that is not one of the four raw values rejects the whole object.
std::optional<AppRules> decodeAppRules(std::string_view json) {
    const auto parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    AppRules rules;
    for (const auto& [bundleID, value] : parsed.items()) {
        if (!value.is_string())
            return std::nullopt;
        const auto mode = appRuleModeFromRawValue(value.get_ref<const std::string&>());
        if (!mode)
            return std::nullopt;
        rules[bundleID] = *mode;
    }
    return rules;
}

AppRules loadAppRules(const KeyValueStore& defaults) {
    // Only a data value counts: a string under the key (or anything else) loads no rules.
    const auto data = dataRead(defaults, kAppRulesKey);
    if (!data)
        return {};
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    return decodeAppRules(text).value_or(AppRules{});
}

void saveAppRules(KeyValueStore& defaults, const AppRules& rules) {
    const std::string json = encodeAppRules(rules);
    if (json.empty())
        return;  // not encodable: keep what is stored
    defaults.set(kAppRulesKey, Bytes(json.begin(), json.end()));
}

}  // namespace sentrel
