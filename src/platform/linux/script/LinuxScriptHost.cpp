#include "platform/linux/script/LinuxScriptHost.hpp"

namespace sentrel::linux_platform {

ScriptOutcome LinuxScriptHost::execute(const std::string& /*wrappedSource*/,
                                       ActiveProc /*activeProc*/) {
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::error;
    outcome.number = kRuntimeUnavailable;
    return outcome;
}

std::int32_t LinuxScriptHost::permission(std::string_view /*bundleId*/, bool /*ask*/) {
    return kTargetNotRunning;
}

}  // namespace sentrel::linux_platform
