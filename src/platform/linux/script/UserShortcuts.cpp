#include "platform/linux/script/UserShortcuts.hpp"

#include <chrono>

namespace sentrel::linux_platform {
namespace {

ScriptOutcome errorOutcome(std::int32_t code) {
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::error;
    outcome.number = code;
    return outcome;
}

}  // namespace

bool UserShortcuts::present(const std::string& name) {
    return runner_.check(name) != ShortcutRunner::Check::missing;
}

ScriptOutcome UserShortcuts::run(const std::string& name, int timeoutSeconds,
                                 const ScriptHost::ActiveProc& activeProc) {
    const auto result = runner_.run(name, std::chrono::seconds(timeoutSeconds), activeProc);
    switch (result.status) {
        case ShortcutRunner::Status::completed: {
            ScriptOutcome outcome;
            outcome.kind = ScriptOutcome::Kind::text;
            outcome.text = result.output;
            return outcome;
        }
        case ShortcutRunner::Status::failed:
            return errorOutcome(automationShortcutFailed);
        case ShortcutRunner::Status::timedOut:
            return errorOutcome(automationTimedOut);
        case ShortcutRunner::Status::aborted:
            return errorOutcome(result.abortCode);
        case ShortcutRunner::Status::missing:
            return errorOutcome(automationShortcutMissing);
        case ShortcutRunner::Status::refused:
            return errorOutcome(automationShortcutRefused);
    }
    return errorOutcome(automationShortcutFailed);
}

}  // namespace sentrel::linux_platform
