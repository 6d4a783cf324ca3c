#pragma once

#include <cstdint>
#include <string_view>

#include "core/actions/ActionScripts.hpp"
#include "core/ports/AutomationCodes.hpp"
#include "core/ports/PrivacyAccess.hpp"
#include "platform/sim/ScriptableDesktop.hpp"
#include "platform/sim/SimulatedSessionLock.hpp"

namespace sentrel::sim {

// "System Events", the faceless application that types keys for scripts. It is not running
// until it is opened. Typing needs the sending process to be trusted for Accessibility (asked of
// `privacy`, the same answer the process gets); refused, the keystroke fails with error 1002.
// The lock-screen key combination locks the session at once (the screen locker posts its
// notice), and the keystroke command returns `returnDelay` later without a text result.
class SimSystemEvents final : public ScriptableApp {
public:
    static constexpr std::string_view bundleIdentifier = ActionScripts::systemEventsBundleID;
    static constexpr const char* applicationName = "System Events";

    SimSystemEvents(ScriptableDesktop& desktop, SimulatedSessionLock& session,
                    PrivacyAccess& privacy);

    ScriptOutcome answer(const AutomationIntent& intent, ScriptContext& context) override;

    void setReturnDelay(Seconds delay);
    // Lock key combinations typed (refused ones not counted).
    int lockKeystrokes() const;

private:
    SimulatedSessionLock& session_;
    PrivacyAccess& privacy_;
    Seconds returnDelay_{0.1};
    int lockKeystrokes_ = 0;
};

}  // namespace sentrel::sim
