#pragma once

#include <memory>
#include <string>

#include "core/ports/KeyValueStore.hpp"
#include "core/ports/LogSink.hpp"
#include "core/ports/LoginItem.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Published.hpp"
#include "core/runtime/Subscription.hpp"
#include "core/settings/AppRuleMode.hpp"

namespace sentrel {

// The one settings store. Every setting is a published property loaded from the user defaults at
// construction and written back synchronously on every later assignment. Main thread only.
class SettingsManager final : public ObservableObject {
public:
    SettingsManager(KeyValueStore& defaults, LoginItem& loginItem, LogSink& log,
                    const Clock& clock);
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    Published<bool> detectionEnabled{true, this};
    Published<bool> watchModeEnabled{false, this};
    Published<bool> shieldModeEnabled{false, this};
    Published<int> sensitivityTimerPreset{15, this};
    Published<bool> useCustomTimer{false, this};
    Published<int> customTimerValue{60, this};
    Published<bool> gracePeriodEnabled{false, this};
    Published<int> gracePeriodDuration{10, this};
    Published<bool> customShortcutEnabled{false, this};
    Published<bool> activeHoursEnabled{false, this};
    Published<int> activeHoursStart{8, this};
    Published<int> activeHoursEnd{18, this};
    Published<bool> dndShortcutEnabled{false, this};
    Published<std::string> dndShortcutName{std::string{}, this};
    Published<AppRules> appRules{AppRules{}, this};
    Published<bool> faceRecognitionEnabled{false, this};
    Published<bool> screenshotOnDeparture{false, this};
    Published<bool> webhookEnabled{false, this};
    Published<std::string> webhookURL{std::string{}, this};
    Published<bool> hasCompletedOnboarding{false, this};
    // Mirrors the login-item status; every assignment from outside registers or unregisters.
    Published<bool> launchAtLogin{false, this};

    // Whether the current hour lies inside the active hours (always, when they are off).
    bool isWithinActiveHours() const;
    // Seconds of absence before a departure, without the grace period; not clamped.
    double effectiveTimerInterval() const;

private:
    void loadFromDefaults();
    void bindPersistence();
    void syncLaunchAtLogin();

    KeyValueStore& defaults_;
    LoginItem& loginItem_;
    LogSink& log_;
    const Clock& clock_;
    SubscriptionBag cancellables_;
    bool isSyncingLaunchAtLogin_ = false;
    // Lets write-back work hold this store weakly: it expires when the store is destroyed.
    std::shared_ptr<SettingsManager*> self_ = std::make_shared<SettingsManager*>(this);
};

}  // namespace sentrel
