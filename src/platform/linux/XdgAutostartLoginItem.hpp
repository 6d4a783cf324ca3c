#pragma once

#include <filesystem>
#include <string>

#include "core/ports/LoginItem.hpp"

namespace sentrel::linux_platform {

// Launch at login through the desktop's autostart folder: the entry
// `<config home>/autostart/com.tallowmere.sentrel.desktop`, named as Sentrel's desktop entry (the
// name a desktop's "Startup Applications" tool gives the copy it makes), starts the executable
// when the user logs in. It is enabled while the file exists and is not marked `Hidden=true`
// (the desktop's own way of switching an entry off).
//
// Earlier versions wrote `sentrel.desktop`. Beside an entry under the application id it would
// start Sentrel twice at login, and switching off would leave one behind, so it is moved to the
// new name when the item is made (or dropped when an entry of the new name is already there).
class XdgAutostartLoginItem final : public LoginItem {
public:
    static constexpr const char* kEntryName = "com.tallowmere.sentrel.desktop";
    static constexpr const char* kOldEntryName = "sentrel.desktop";

    // `executablePath` is what the entry starts (the running program's own file).
    explicit XdgAutostartLoginItem(std::string executablePath);
    // As above, with `configHome` in place of $XDG_CONFIG_HOME.
    XdgAutostartLoginItem(std::string executablePath, std::filesystem::path configHome);

    LoginItemStatus status() const override;
    std::optional<std::string> registerApp() override;
    std::optional<std::string> unregisterApp() override;

    const std::filesystem::path& entryPath() const { return entry_; }

private:
    void migrateOldEntry();

    std::string executablePath_;
    std::filesystem::path entry_;  // empty when the process has no home folder
};

// A desktop-entry string value: backslash, newline, tab and carriage return escaped.
std::string desktopStringValue(const std::string& text);

// The value of an Exec key that runs `program` without arguments: quoted when it holds a
// reserved character, percent signs doubled, then escaped as a desktop-entry string.
std::string desktopExecValue(const std::string& program);

}  // namespace sentrel::linux_platform
