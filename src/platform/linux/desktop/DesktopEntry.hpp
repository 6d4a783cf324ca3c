#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrel::linux_platform {

// One application's desktop entry (a .desktop file): the keys of its [Desktop Entry] group,
// values with their string escapes (\s \n \t \r \\) resolved; the localised variants
// (Name[de]) apart from the plain keys.
struct DesktopEntry {
    // The desktop-file id: the path below the applications folder, '/' turned into '-', without
    // ".desktop" (e.g. "firefox-esr", "org.gnome.Rhythmbox3").
    std::string id;
    std::filesystem::path file;
    std::map<std::string, std::string> keys;
    // Key -> locale ("de", "pt_BR", "sr@latin") -> value.
    std::map<std::string, std::map<std::string, std::string>> localized;

    std::string value(const std::string& key) const;
    // The value for the messages locale `locale` ("de_DE.UTF-8@euro" and the like): the best
    // of lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER and lang, else the plain key.
    std::string localizedValue(const std::string& key, std::string_view locale) const;
    bool flag(const std::string& key) const;  // a boolean key that is "true"
};

// The [Desktop Entry] group of a desktop file; none when the text has no such group.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text);

// The program and arguments of an entry's Exec key, opened without files: the quoting of the
// Exec value undone, %f %F %u %U and the deprecated codes dropped, %i, %c and %k expanded, "%%"
// made "%". Each element is one argument for the program as it stands: no shell ever sees it.
// None when the key is missing or empty, a quote is left open, or a field code is unknown.
std::optional<std::vector<std::string>> execArguments(const DesktopEntry& entry);

}  // namespace sentrel::linux_platform
