// TEST-ONLY STAND-IN, to be dropped once the automation failure messages are on main: the
// failure-message table, so that these tests link before that code lands. It follows the same
// table; the tests of that table live with the automation code.

#include <string>

#include "core/actions/AutomationCancellation.hpp"

namespace sentrel {

std::string automationFailureMessage(const std::string& app, std::int32_t code) {
    const std::string number = std::to_string(code);
    switch (code) {
        case -1728:
        case -1719:
            return app + " front window is not an accessible document (" + number +
                   "). Select a normal media tab and retry.";
        case -1712:
            return app + " Apple Event timed out (-1712). No success was confirmed.";
        case -1742:
            return app +
                   " is not permitted by this build's Apple Events entitlement. Report "
                   "this build.";
        case -1743:
            return app +
                   " Automation is denied. Enable Sentrel under Automation in System "
                   "Settings. macOS will not repeat a denied prompt.";
        case -1744:
            return app +
                   " needs Automation approval. Use Set up action permissions and answer "
                   "the macOS prompt.";
        case -10004:
            return app +
                   " Apple Event privilege error (-10004). This build cannot send the "
                   "required event. Report this build; changing browser settings will "
                   "not fix it.";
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
                   " automation returned an unreadable result (-27012). No success was "
                   "confirmed.";
        case -27013:
            return "Automation stalled. Wait for recovery or relaunch Sentrel.";
        default:
            return app + " permission check failed (" + number +
                   "). Check Automation in System Settings, then retry.";
    }
}

std::string AutomationCancellation::failureMessage(const std::string& action,
                                                   const std::string& fallback) const {
    const auto lastCode = code();
    if (!lastCode)
        return fallback;
    if (*lastCode == -27013) {
        return std::string(stalledLane() == DiagnosticBuffer::Lane::lock ? "Shield cannot lock"
                                                                         : "Watch cannot pause") +
               ": automation stalled. Wait for recovery or relaunch Sentrel.";
    }
    return automationFailureMessage(action, *lastCode);
}

}  // namespace sentrel
