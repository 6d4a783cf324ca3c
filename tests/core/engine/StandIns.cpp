// Test-only stand-ins for parts built elsewhere in parallel (the settings store's derived values
// and the automation failure messages). Dropped once those implementations are merged.

#include <fmt/format.h>

#include "core/actions/AutomationCancellation.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {

SettingsManager::SettingsManager(KeyValueStore& defaults, LoginItem& loginItem, LogSink& log,
                                 const Clock& clock)
    : defaults_(defaults), loginItem_(loginItem), log_(log), clock_(clock) {}

bool SettingsManager::isWithinActiveHours() const {
    if (!activeHoursEnabled.get())
        return true;
    const int h = clock_.currentLocalHour();
    const int s = activeHoursStart.get();
    const int e = activeHoursEnd.get();
    if (s == e)
        return true;
    if (s < e)
        return s <= h && h < e;
    return h >= s || h < e;
}

double SettingsManager::effectiveTimerInterval() const {
    return static_cast<double>(useCustomTimer.get() ? customTimerValue.get()
                                                    : sensitivityTimerPreset.get());
}

std::string automationFailureMessage(const std::string& app, std::int32_t code) {
    switch (code) {
        case -1728:
        case -1719:
            return fmt::format(
                "{} front window is not an accessible document ({}). Select a normal media tab and "
                "retry.",
                app, code);
        case -1712:
            return app + " Apple Event timed out (-1712). No success was confirmed.";
        case -1742:
            return app +
                   " is not permitted by this build's Apple Events entitlement. Report this build.";
        case -1743:
            return app +
                   " Automation is denied. Enable Sentrel under Automation in System Settings. "
                   "macOS "
                   "will not repeat a denied prompt.";
        case -1744:
            return app +
                   " needs Automation approval. Use Set up action permissions and answer the macOS "
                   "prompt.";
        case -10004:
            return app +
                   " Apple Event privilege error (-10004). This build cannot send the required "
                   "event. "
                   "Report this build; changing browser settings will not fix it.";
        case -600:
            if (app == "System Events" || app == "Shortcuts")
                return app + " did not start. Check permissions again.";
            return app + " is not running. Open it, then check permissions again.";
        case -128:
            return app + " action was canceled.";
        case -27010:
            return app + " automation is busy. Wait for the current action, then retry.";
        case -27011:
            return "Automation is unsupported on this macOS scripting engine. No action was sent.";
        case -27012:
            return app +
                   " automation returned an unreadable result (-27012). No success was confirmed.";
        case -27013:
            return "Automation stalled. Wait for recovery or relaunch Sentrel.";
        default:
            return fmt::format(
                "{} permission check failed ({}). Check Automation in System Settings, then retry.",
                app, code);
    }
}

std::string AutomationCancellation::failureMessage(const std::string& action,
                                                   const std::string& fallback) const {
    std::optional<std::int32_t> code;
    DiagnosticBuffer::Lane lane;
    {
        std::lock_guard guard(lock_);
        code = code_;
        lane = stalledLane_;
    }
    if (code == -27013)
        return std::string(lane == DiagnosticBuffer::Lane::lock ? "Shield cannot lock"
                                                                : "Watch cannot pause") +
               ": automation stalled. Wait for recovery or relaunch Sentrel.";
    if (code)
        return automationFailureMessage(action, *code);
    return fallback;
}

}  // namespace sentrel
