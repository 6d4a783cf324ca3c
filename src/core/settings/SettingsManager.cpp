#include "core/settings/SettingsManager.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "core/settings/DefaultsReads.hpp"

namespace sentrel {
namespace {

// The user-defaults keys: each equals its property's name.
constexpr std::string_view kDetectionEnabled = "detectionEnabled";
constexpr std::string_view kWatchModeEnabled = "watchModeEnabled";
constexpr std::string_view kShieldModeEnabled = "shieldModeEnabled";
constexpr std::string_view kSensitivityTimerPreset = "sensitivityTimerPreset";
constexpr std::string_view kUseCustomTimer = "useCustomTimer";
constexpr std::string_view kCustomTimerValue = "customTimerValue";
constexpr std::string_view kGracePeriodEnabled = "gracePeriodEnabled";
constexpr std::string_view kGracePeriodDuration = "gracePeriodDuration";
constexpr std::string_view kCustomShortcutEnabled = "customShortcutEnabled";
constexpr std::string_view kActiveHoursEnabled = "activeHoursEnabled";
constexpr std::string_view kActiveHoursStart = "activeHoursStart";
constexpr std::string_view kActiveHoursEnd = "activeHoursEnd";
constexpr std::string_view kDndShortcutEnabled = "dndShortcutEnabled";
constexpr std::string_view kDndShortcutName = "dndShortcutName";
constexpr std::string_view kFaceRecognitionEnabled = "faceRecognitionEnabled";
constexpr std::string_view kScreenshotOnDeparture = "screenshotOnDeparture";
constexpr std::string_view kWebhookEnabled = "webhookEnabled";
constexpr std::string_view kWebhookURL = "webhookURL";
constexpr std::string_view kHasCompletedOnboarding = "hasCompletedOnboarding";

// Stored integers are 64-bit; the settings hold int. A stored number that does not fit is out of
// range, so not convertible: never the nearest limit, which as a timer means "never act".
std::optional<int> toInt(std::int64_t value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

int integerOr(const KeyValueStore& defaults, std::string_view key, int whenZero) {
    const int value = toInt(integerRead(defaults, key)).value_or(0);
    return value == 0 ? whenZero : value;
}

int storedIntegerOr(const KeyValueStore& defaults, std::string_view key, int fallback) {
    const auto value = defaults.object(key);
    if (!objectIsInteger(value))
        return fallback;
    return toInt(std::get<std::int64_t>(*value)).value_or(fallback);
}

StoredValue toStored(bool value) {
    return value;
}
StoredValue toStored(int value) {
    return static_cast<std::int64_t>(value);
}
StoredValue toStored(const std::string& value) {
    return value;
}

// Writes every assignment after the current value, synchronously on the assigning thread. The
// subscription holds the user defaults, not the settings store.
template <class T>
Subscription writeBack(const Published<T>& property, KeyValueStore& defaults,
                       std::string_view key) {
    return property.publisher().dropFirst().sink(
        [store = &defaults, key](const T& value) { store->set(key, toStored(value)); });
}

}  // namespace

SettingsManager::SettingsManager(KeyValueStore& defaults, LoginItem& loginItem, LogSink& log,
                                 const Clock& clock)
    : defaults_(defaults), loginItem_(loginItem), log_(log), clock_(clock) {
    launchAtLogin.setDidSet([this] { syncLaunchAtLogin(); });

    loadFromDefaults();
    bindPersistence();

    // Mirror the login item's real status; the flag keeps this assignment from registering or
    // unregistering anything.
    isSyncingLaunchAtLogin_ = true;
    launchAtLogin = loginItem_.status() == LoginItemStatus::enabled;
    isSyncingLaunchAtLogin_ = false;
}

// Nothing is subscribed yet, so these assignments write nothing back.
void SettingsManager::loadFromDefaults() {
    const auto storedDetection = defaults_.object(kDetectionEnabled);
    detectionEnabled = objectIsBool(storedDetection) ? std::get<bool>(*storedDetection) : true;
    watchModeEnabled = booleanRead(defaults_, kWatchModeEnabled);
    shieldModeEnabled = booleanRead(defaults_, kShieldModeEnabled);
    sensitivityTimerPreset = integerOr(defaults_, kSensitivityTimerPreset, 15);
    useCustomTimer = booleanRead(defaults_, kUseCustomTimer);
    customTimerValue = integerOr(defaults_, kCustomTimerValue, 60);
    gracePeriodEnabled = booleanRead(defaults_, kGracePeriodEnabled);
    gracePeriodDuration = integerOr(defaults_, kGracePeriodDuration, 10);
    customShortcutEnabled = booleanRead(defaults_, kCustomShortcutEnabled);
    activeHoursEnabled = booleanRead(defaults_, kActiveHoursEnabled);
    // An object read, so that a stored midnight (0) stays 0.
    activeHoursStart = storedIntegerOr(defaults_, kActiveHoursStart, 8);
    activeHoursEnd = storedIntegerOr(defaults_, kActiveHoursEnd, 18);
    dndShortcutEnabled = booleanRead(defaults_, kDndShortcutEnabled);
    dndShortcutName = stringRead(defaults_, kDndShortcutName).value_or(std::string{});
    appRules = loadAppRules(defaults_);
    faceRecognitionEnabled = booleanRead(defaults_, kFaceRecognitionEnabled);
    screenshotOnDeparture = booleanRead(defaults_, kScreenshotOnDeparture);
    webhookEnabled = booleanRead(defaults_, kWebhookEnabled);
    webhookURL = stringRead(defaults_, kWebhookURL).value_or(std::string{});
    hasCompletedOnboarding = booleanRead(defaults_, kHasCompletedOnboarding);
}

void SettingsManager::bindPersistence() {
    writeBack(detectionEnabled, defaults_, kDetectionEnabled).store(cancellables_);
    writeBack(watchModeEnabled, defaults_, kWatchModeEnabled).store(cancellables_);
    writeBack(shieldModeEnabled, defaults_, kShieldModeEnabled).store(cancellables_);
    writeBack(sensitivityTimerPreset, defaults_, kSensitivityTimerPreset).store(cancellables_);
    writeBack(useCustomTimer, defaults_, kUseCustomTimer).store(cancellables_);
    writeBack(customTimerValue, defaults_, kCustomTimerValue).store(cancellables_);
    writeBack(gracePeriodEnabled, defaults_, kGracePeriodEnabled).store(cancellables_);
    writeBack(gracePeriodDuration, defaults_, kGracePeriodDuration).store(cancellables_);
    writeBack(customShortcutEnabled, defaults_, kCustomShortcutEnabled).store(cancellables_);
    writeBack(activeHoursEnabled, defaults_, kActiveHoursEnabled).store(cancellables_);
    writeBack(activeHoursStart, defaults_, kActiveHoursStart).store(cancellables_);
    writeBack(activeHoursEnd, defaults_, kActiveHoursEnd).store(cancellables_);
    writeBack(dndShortcutEnabled, defaults_, kDndShortcutEnabled).store(cancellables_);
    writeBack(dndShortcutName, defaults_, kDndShortcutName).store(cancellables_);
    // The rules go through saveAppRules; the subscription holds the store only weakly and does
    // nothing once the store is gone.
    appRules.publisher()
        .dropFirst()
        .sink([weakSelf = std::weak_ptr<SettingsManager*>(self_)](const AppRules& rules) {
            if (const auto self = weakSelf.lock())
                saveAppRules((*self)->defaults_, rules);
        })
        .store(cancellables_);
    writeBack(faceRecognitionEnabled, defaults_, kFaceRecognitionEnabled).store(cancellables_);
    writeBack(screenshotOnDeparture, defaults_, kScreenshotOnDeparture).store(cancellables_);
    writeBack(webhookEnabled, defaults_, kWebhookEnabled).store(cancellables_);
    writeBack(webhookURL, defaults_, kWebhookURL).store(cancellables_);
    writeBack(hasCompletedOnboarding, defaults_, kHasCompletedOnboarding).store(cancellables_);
}

// Runs after every assignment of launchAtLogin. A refusal is printed and the published value
// flips back, so the toggle shows the login item's real state; there is no retry.
void SettingsManager::syncLaunchAtLogin() {
    if (isSyncingLaunchAtLogin_)
        return;
    const bool wanted = launchAtLogin.get();
    const auto error = wanted ? loginItem_.registerApp() : loginItem_.unregisterApp();
    if (!error)
        return;
    log_.standardOutput("[SettingsManager] Launch at login failed: " + *error);
    isSyncingLaunchAtLogin_ = true;
    launchAtLogin = !wanted;  // runs syncLaunchAtLogin again, which returns at once
    isSyncingLaunchAtLogin_ = false;
}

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
    return hour >= start || hour < end;  // across midnight
}

double SettingsManager::effectiveTimerInterval() const {
    return static_cast<double>(useCustomTimer.get() ? customTimerValue.get()
                                                    : sensitivityTimerPreset.get());
}

}  // namespace sentrel
