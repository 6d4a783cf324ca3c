/*
 * Simulates the keystroke helper for the lock-screen key combination. answer() checks
 * Accessibility trust through privacy_, counts the keystroke and locks the session. It then waits
 * returnDelay_ on the context's time and answers without text.
 */
#include "platform/sim/SimSystemEvents.hpp"
#include "core/ports/AutomationCodes.hpp"

namespace sentrel::sim {

SimSystemEvents::SimSystemEvents(ScriptableDesktop& desktop, SimulatedSessionLock& session,
                                 PrivacyAccess& privacy)
    : ScriptableApp(desktop, std::string(bundleIdentifier), applicationName),
      session_(session),
      privacy_(privacy) {
    setRunning(false);
}

ScriptOutcome SimSystemEvents::answer(const AutomationIntent& intent, ScriptContext& context) {
    if (!std::holds_alternative<LockKeystrokeIntent>(intent))
        return error(automationNotHandled);
    if (!privacy_.accessibilityTrusted())
        return error(automationKeystrokesNotAllowed);
    // The count and the lock come before the delay, so a wait that is cut short still leaves the
    // session locked and the keystroke counted.
    ++lockKeystrokes_;
    session_.lockScreen();
    if (const auto code = context.await(returnDelay_))
        return error(*code);
    ScriptOutcome nothing;
    nothing.kind = ScriptOutcome::Kind::noText;
    return nothing;
}

void SimSystemEvents::setReturnDelay(Seconds delay) {
    auto lock = lockDesktop();
    returnDelay_ = delay;
}

int SimSystemEvents::lockKeystrokes() const {
    auto lock = lockDesktop();
    return lockKeystrokes_;
}

}  // namespace sentrel::sim
