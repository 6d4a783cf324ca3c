#pragma once

#include "core/ports/ScriptHost.hpp"

namespace sentrel::linux_platform {

// The script runtime of a Linux desktop: there is none yet. Reporting it unavailable lets the
// automation lanes fail every script with the system's own "runtime unavailable" (-27011)
// message, and every permission check answers "not running" (-600), since no target can be
// reached through a script.
class LinuxScriptHost final : public ScriptHost {
public:
    static constexpr std::int32_t kRuntimeUnavailable = -27011;
    static constexpr std::int32_t kTargetNotRunning = -600;

    bool isAvailable() override { return false; }
    // Not called while isAvailable() is false; answers the same error if it is.
    ScriptOutcome execute(const std::string& wrappedSource, ActiveProc activeProc) override;
    std::int32_t permission(std::string_view bundleId, bool ask) override;
};

}  // namespace sentrel::linux_platform
