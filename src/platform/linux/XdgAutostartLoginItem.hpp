#pragma once

#include <filesystem>
#include <string>

#include "core/ports/LoginItem.hpp"

namespace sentrel::linux_platform {

// Launch at login through the desktop's autostart folder: the entry
// `<config home>/autostart/sentrel.desktop` starts the executable when the user logs in. It is
// enabled while the file exists and is not marked `Hidden=true` (the desktop's own way of
// switching an entry off).
class XdgAutostartLoginItem final : public LoginItem {
public:
    // `executablePath` is what the entry starts (the running program's own file).
    explicit XdgAutostartLoginItem(std::string executablePath);
    // As above, with `configHome` in place of $XDG_CONFIG_HOME.
    XdgAutostartLoginItem(std::string executablePath, std::filesystem::path configHome);

    LoginItemStatus status() const override;
    std::optional<std::string> registerApp() override;
    std::optional<std::string> unregisterApp() override;

    const std::filesystem::path& entryPath() const { return entry_; }

private:
    std::string executablePath_;
    std::filesystem::path entry_;  // empty when the process has no home folder
};

// The value of an Exec key that runs `program` without arguments: quoted when it holds a
// reserved character, percent signs doubled, then escaped as a desktop-entry string.
std::string desktopExecValue(const std::string& program);

}  // namespace sentrel::linux_platform
