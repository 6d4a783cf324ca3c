#include <fmt/format.h>

#include "core/actions/AutomationCancellation.hpp"
#include "core/ports/AutomationCodes.hpp"

namespace sentrel {

// One table for every caller: the playback controller (PlaybackController) and the action
// engine's lock, Shortcut and permission features. App words that callers pass: "Player" for
// browser and music-player scripts, "Shortcuts" and "System Events" for the lock and
// departure-Shortcut scripts, and the probe targets' words "Safari", "Chrome", "Music", "Spotify",
// "System Events", "Shortcuts". Each text is kept whole on one line, as the user reads it.
// clang-format off
std::string automationFailureMessage(const std::string& app, std::int32_t code) {
    const std::string number = fmt::format("{}", code);
    switch (code) {
        case automationNoSuchObject:
        case automationInvalidIndex:
            return app + " front window is not an accessible document (" + number + "). Select a normal media tab and retry.";
        case automationTimedOut:
            return app + " Apple Event timed out (-1712). No success was confirmed.";
        case automationNotEntitled:
            return app + " is not permitted by this build's Apple Events entitlement. Report this build.";
        case automationDenied:
            return app + " Automation is denied. Enable Sentrel under Automation in System Settings. macOS will not repeat a denied prompt.";
        case automationNeedsApproval:
            return app + " needs Automation approval. Use Set up action permissions and answer the macOS prompt.";
        case automationPrivilegeError:
            return app + " Apple Event privilege error (-10004). This build cannot send the required event. Report this build; changing browser settings will not fix it.";
        case automationNotRunning:
            // Scripting helpers are started on demand, so for them "not running" means they failed to
            // start rather than that the user has to open them. The comparison is exact.
            if (app == "System Events" || app == "Shortcuts")
                return app + " did not start. Check permissions again.";
            return app + " is not running. Open it, then check permissions again.";
        case automationUserCancelled:
            return app + " action was canceled.";
        case automationLaneBusy:
            return app + " automation is busy. Wait for the current action, then retry.";
        case automationRuntimeUnavailable:
            return "Automation is unsupported on this macOS scripting engine. No action was sent.";
        case automationUnreadableResult:
            return app + " automation returned an unreadable result (-27012). No success was confirmed.";
        case automationLaneStalled:
            return "Automation stalled. Wait for recovery or relaunch Sentrel.";
        default:
            return app + " permission check failed (" + number + "). Check Automation in System Settings, then retry.";
    }
}
// clang-format on

std::string AutomationCancellation::failureMessage(const std::string& action,
                                                   const std::string& fallback) const {
    std::optional<std::int32_t> code;
    std::string detail;
    DiagnosticBuffer::Lane lane;
    {
        std::lock_guard guard(lock_);
        code = code_;
        detail = detail_;
        lane = stalledLane_;
    }
    if (!code)
        return fallback;
    if (*code == automationLaneStalled) {
        return std::string(lane == DiagnosticBuffer::Lane::lock ? "Shield cannot lock"
                                                                : "Watch cannot pause") +
               ": automation stalled. Wait for recovery or relaunch Sentrel.";
    }
    std::string message = automationFailureMessage(action, *code);
    if (!detail.empty())
        message += " " + detail;
    return message;
}

}  // namespace sentrel
