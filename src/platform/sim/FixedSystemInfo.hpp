#pragma once

#include <optional>
#include <string>

#include "core/ports/SystemInfo.hpp"

namespace sentrel::sim {

// Build and machine facts that the test sets; a version or build of none is a build that does
// not define it.
class FixedSystemInfo final : public SystemInfo {
public:
    void setVersion(std::optional<std::string> version) { version_ = std::move(version); }
    void setBuild(std::optional<std::string> build) { build_ = std::move(build); }
    void setOsVersionText(std::string text) { osVersion_ = std::move(text); }
    void setChipText(std::string text) { chip_ = std::move(text); }

    std::optional<std::string> bundleString(std::string_view key) const override {
        if (key == "CFBundleShortVersionString")
            return version_;
        if (key == "CFBundleVersion")
            return build_;
        return std::nullopt;
    }
    std::string osVersionText() const override { return osVersion_; }
    std::string chipText() const override { return chip_; }

private:
    std::optional<std::string> version_ = "1.0.0";
    std::optional<std::string> build_ = "42";
    std::string osVersion_ = "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64";
    std::string chip_ = "Intel";
};

}  // namespace sentrel::sim
