#pragma once

#include "core/settings/AppRuleMode.hpp"

namespace sentrel {

class SettingsManager;

// Timing rules of presence judgement, in seconds.
inline constexpr double kDetectionGapSeconds = 2.0;         // a gap is strictly longer
inline constexpr double kHealthyRunSeconds = 30.0;          // reached at 30.0 or more
inline constexpr double kDefaultSensitivitySeconds = 15.0;  // when the settings are gone

// The grace period added to the sensitivity time: 0 without settings or while it is off.
double gracePeriodSeconds(const SettingsManager* settings);

// Whether any departure action can run: Watch or Shield on, or a per-app rule that is not
// `disabled`.
bool anyModeActive(bool watch, bool shield, const AppRules& rules);

}  // namespace sentrel
