// TEST-ONLY STAND-IN, to be dropped: the settings store's out-of-line members, compiled into the
// presence tests only while src/core/settings/SettingsManager.cpp is not in the tree (see
// CMakeLists.txt). Behaves as the store does for what presence reads: defaults at construction,
// the active-hours rule and the sensitivity time.
#include "core/settings/SettingsManager.hpp"

namespace sentrel {

SettingsManager::SettingsManager(KeyValueStore& defaults, LoginItem& loginItem, LogSink& log,
                                 const Clock& clock)
    : defaults_(defaults), loginItem_(loginItem), log_(log), clock_(clock) {}

bool SettingsManager::isWithinActiveHours() const {
    if (!activeHoursEnabled.get())
        return true;
    const int hour = clock_.currentLocalHour();
    const int start = activeHoursStart.get();
    const int end = activeHoursEnd.get();
    if (start == end)
        return true;
    if (start < end)
        return start <= hour && hour < end;
    return hour >= start || hour < end;
}

double SettingsManager::effectiveTimerInterval() const {
    return static_cast<double>(useCustomTimer.get() ? customTimerValue.get()
                                                    : sensitivityTimerPreset.get());
}

}  // namespace sentrel
