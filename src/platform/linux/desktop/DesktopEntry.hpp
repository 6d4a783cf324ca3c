#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// GIO's reading of a desktop entry; its headers stay inside this folder's translation units.
// NOLINTNEXTLINE(bugprone-reserved-identifier): glib's own tag name, as its headers declare it.
using GDesktopAppInfo = struct _GDesktopAppInfo;

namespace sentrel::linux_platform {

// One installed application's desktop entry (a .desktop file) as GIO reads it. GIO takes only
// entries of Type=Application whose TryExec program, when there is one, and whose Exec program
// are installed; an Exec line that does not parse is no entry either. Values have their string
// escapes resolved. Copies share the one reading; safe to use from any thread.
class DesktopEntry {
public:
    // Takes over the reference `info` holds; `id` is the desktop-file id GIO found it under.
    DesktopEntry(GDesktopAppInfo* info, std::string id);

    // The entry in `file`, with the id of its file name; none when GIO does not take it.
    static std::optional<DesktopEntry> fromFile(const std::filesystem::path& file);

    // The desktop-file id, without ".desktop" ("firefox-esr", "org.gnome.Rhythmbox3"); an entry
    // in a subfolder has the subfolder's name before a '-' ("kde-konsole").
    const std::string& id() const { return id_; }
    std::filesystem::path file() const;

    // A string key of the [Desktop Entry] group as it stands, "" when missing.
    std::string value(const char* key) const;
    // A boolean key that is true.
    bool flag(const char* key) const;
    // Name and Icon in this process's messages language ($LANGUAGE, $LC_ALL, $LC_MESSAGES,
    // $LANG, as the desktop's menus read them); the plain key when there is no translation.
    std::string name() const;
    std::string icon() const;
    // Whether a desktop's menus show the entry where the session's desktop names are
    // `desktops` ($XDG_CURRENT_DESKTOP, split at ':'): not NoDisplay=true, and OnlyShowIn and
    // NotShowIn decided by the first of those names the entry mentions.
    bool shownIn(const std::vector<std::string>& desktops) const;

    GDesktopAppInfo* info() const { return info_.get(); }

private:
    std::shared_ptr<GDesktopAppInfo> info_;
    std::string id_;
};

}  // namespace sentrel::linux_platform
