#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrel::app {

// The key combination that locks the screen on this desktop, written as its users read it
// ("Super+L"). Sentrel names it where a text tells the user to lock the screen by hand.

// A GTK accelerator as the desktops store it ("<Super>l", "<Primary><Alt>l") in readable form
// ("Super+L", "Ctrl+Alt+L"); none for an empty or unreadable one.
std::optional<std::string> readableAccelerator(std::string_view accelerator);

// KDE's "Lock Session" shortcut from a kglobalshortcutsrc file ("Meta+L"); none when the file
// has no such entry or the shortcut is switched off.
std::optional<std::string> kdeLockKey(const std::filesystem::path& kglobalshortcutsrc);

// What a desktop's settings store holds under `schema` and `key` as a list of texts; none when
// the schema or the key is not installed.
using SettingsReader =
    std::function<std::optional<std::vector<std::string>>(const char* schema, const char* key)>;

// The lock key of the desktop named by `currentDesktop` (the session's XDG_CURRENT_DESKTOP):
// what its settings hold, else the desktop's default; none for a desktop Sentrel does not know
// or a lock key the user switched off.
std::optional<std::string> lockKeyOf(std::string_view currentDesktop,
                                     const SettingsReader& settings,
                                     const std::filesystem::path& configHome);

// GSettings, read in this process.
std::optional<std::vector<std::string>> readGSettings(const char* schema, const char* key);

// The lock key of the session this process runs in.
std::optional<std::string> sessionLockKey();

}  // namespace sentrel::app
