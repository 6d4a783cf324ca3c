#pragma once

#include <filesystem>
#include <string>

#include "platform/linux/script/LinuxScriptHost.hpp"
#include "platform/linux/script/ShortcutRunner.hpp"

namespace sentrel::linux_platform {

// The user's Shortcuts for the script host: the executables of the shortcuts folder, run by
// ShortcutRunner. A Shortcut's output is its reply; a failed, timed-out, missing or refused one
// answers with its own error number, so the caller can say which it was.
class UserShortcuts final : public LinuxShortcuts {
public:
    // The shortcuts folder of this user.
    UserShortcuts() = default;
    explicit UserShortcuts(std::filesystem::path folder) : runner_(std::move(folder)) {}

    bool exists(const std::string& name) override { return runner_.exists(name); }
    bool present(const std::string& name) override;
    ScriptOutcome run(const std::string& name, int timeoutSeconds,
                      const ScriptHost::ActiveProc& activeProc) override;

private:
    ShortcutRunner runner_;
};

}  // namespace sentrel::linux_platform
