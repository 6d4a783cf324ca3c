#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sentrel {

// Facts about the build and the machine that reports show.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // Bundle information values: "CFBundleShortVersionString" (version) and "CFBundleVersion"
    // (build); none when the build does not define one.
    virtual std::optional<std::string> bundleString(std::string_view key) const = 0;
    // The operating system's version as shown to people.
    virtual std::string osVersionText() const = 0;
    // "Intel" on x86-64; otherwise the machine's processor name.
    virtual std::string chipText() const = 0;
};

}  // namespace sentrel
