/*
 * Adapts ShortcutRunner to the script host: `present` and `run` pass a Shortcut name to one
 * runner, and `run` turns each Status of the result into a ScriptOutcome. A completed run gives
 * its output as text; every other status gives an error number, with a message for a failed or
 * timed-out run.
 */
#include "platform/linux/script/UserShortcuts.hpp"

#include <string.h>

#include <chrono>

namespace sentrel::linux_platform {
namespace {

// The runtime's own words on a run that ended badly, as the status of a process says it.
std::string failureDetail(const std::string& name, const ShortcutRunner::Result& result) {
    // Built from the exit status first, then the signal, else a start failure. Signal 9 gives
    // "\"X\" was ended by signal 9 (SIGKILL).", since sigabbrev_np returns the name without its
    // prefix.
    const std::string shortcut = "\"" + name + "\"";
    if (result.exitStatus)
        return shortcut + " exited with status " + std::to_string(*result.exitStatus) + ".";
    if (result.signal) {
        const char* abbreviation = ::sigabbrev_np(*result.signal);
        return shortcut + " was ended by signal " + std::to_string(*result.signal) +
               (abbreviation != nullptr ? std::string(" (SIG") + abbreviation + ")" : "") + ".";
    }
    return shortcut + " could not be started.";
}

}  // namespace

bool UserShortcuts::present(const std::string& name) {
    // A bad name or an unsafe file also counts as present, unlike `exists`, so only a missing one
    // answers false.
    return runner_.check(name) != ShortcutRunner::Check::missing;
}

ScriptOutcome UserShortcuts::run(const std::string& name, int timeoutSeconds,
                                 const ScriptHost::ActiveProc& activeProc) {
    // The seconds convert to milliseconds without loss: 30 becomes 30000.
    const auto result = runner_.run(name, std::chrono::seconds(timeoutSeconds), activeProc);
    switch (result.status) {
        case ShortcutRunner::Status::completed: {
            ScriptOutcome outcome;
            outcome.kind = ScriptOutcome::Kind::text;
            outcome.text = result.output;
            return outcome;
        }
        case ShortcutRunner::Status::failed:
            return ScriptOutcome::ofError(automationShortcutFailed, failureDetail(name, result));
        case ShortcutRunner::Status::timedOut:
            return ScriptOutcome::ofError(automationTimedOut, "\"" + name + "\" ran longer than " +
                                                                  std::to_string(timeoutSeconds) +
                                                                  " s and was stopped.");
        case ShortcutRunner::Status::aborted:
            return ScriptOutcome::ofError(result.abortCode);
        case ShortcutRunner::Status::missing:
            return ScriptOutcome::ofError(automationShortcutMissing);
        case ShortcutRunner::Status::refused:
            return ScriptOutcome::ofError(automationShortcutRefused);
    }
    // Reached only for a status outside the enumerators.
    return ScriptOutcome::ofError(automationShortcutFailed);
}

}  // namespace sentrel::linux_platform
