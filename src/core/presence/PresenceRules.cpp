#include "core/presence/PresenceRules.hpp"

#include <algorithm>

#include "core/settings/SettingsManager.hpp"

namespace sentrel {

double gracePeriodSeconds(const SettingsManager* settings) {
    if (settings == nullptr || !settings->gracePeriodEnabled.get())
        return 0.0;
    return static_cast<double>(settings->gracePeriodDuration.get());
}

bool anyModeActive(bool watch, bool shield, const AppRules& rules) {
    if (watch || shield)
        return true;
    return std::any_of(rules.begin(), rules.end(),
                       [](const auto& entry) { return entry.second != AppRuleMode::disabled; });
}

}  // namespace sentrel
