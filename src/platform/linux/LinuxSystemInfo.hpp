#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/SystemInfo.hpp"

namespace sentrel::linux_platform {

// Version and build from the build itself; the distribution's name from os-release with the
// kernel's release; the processor family from uname.
class LinuxSystemInfo final : public SystemInfo {
public:
    // Reads /etc/os-release, else /usr/lib/os-release.
    LinuxSystemInfo() = default;
    // Reads only `osReleasePath`.
    explicit LinuxSystemInfo(std::filesystem::path osReleasePath);

    std::optional<std::string> bundleString(std::string_view key) const override;
    // "<PRETTY_NAME> (kernel <release>)", e.g. "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)".
    std::string osVersionText() const override;
    // "Intel" on x86-64, else the machine name uname gives ("aarch64", ...).
    std::string chipText() const override;

    // What chipText says for a uname machine name.
    static std::string chipTextFor(std::string_view machine);

private:
    std::optional<std::filesystem::path> osReleasePath_;
};

// The assignments of an os-release file, values unquoted the way a shell would: double quotes
// with backslash escapes of $ ` " \, single quotes taken literally, backslashes outside quotes.
std::map<std::string, std::string> parseOsRelease(std::string_view text);

}  // namespace sentrel::linux_platform
