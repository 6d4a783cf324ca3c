#include "platform/linux/desktop/DesktopEntry.hpp"

#include <gio/gdesktopappinfo.h>

namespace sentrel::linux_platform {
namespace {

// A string GIO hands over, "" for none.
std::string takeString(char* value) {
    std::string text = value != nullptr ? value : "";
    g_free(value);
    return text;
}

}  // namespace

DesktopEntry::DesktopEntry(GDesktopAppInfo* info, std::string id)
    : info_(info, [](GDesktopAppInfo* object) { g_object_unref(object); }), id_(std::move(id)) {}

std::optional<DesktopEntry> DesktopEntry::fromFile(const std::filesystem::path& file) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    if (info == nullptr)
        return std::nullopt;
    return DesktopEntry(info, file.stem().string());
}

std::filesystem::path DesktopEntry::file() const {
    const char* file = g_desktop_app_info_get_filename(info_.get());
    return file != nullptr ? std::filesystem::path(file) : std::filesystem::path();
}

std::string DesktopEntry::value(const char* key) const {
    return takeString(g_desktop_app_info_get_string(info_.get(), key));
}

bool DesktopEntry::flag(const char* key) const {
    return g_desktop_app_info_get_boolean(info_.get(), key) != FALSE;
}

std::string DesktopEntry::name() const {
    // Not g_app_info_get_name(), which names an entry without a Name "Unnamed".
    return takeString(g_desktop_app_info_get_locale_string(info_.get(), "Name"));
}

std::string DesktopEntry::icon() const {
    return takeString(g_desktop_app_info_get_locale_string(info_.get(), "Icon"));
}

bool DesktopEntry::shownIn(const std::vector<std::string>& desktops) const {
    GDesktopAppInfo* info = info_.get();
    if (g_desktop_app_info_get_nodisplay(info))
        return false;
    // GIO answers for one desktop name at a time: true for a name in OnlyShowIn, false for one
    // in NotShowIn, else whether OnlyShowIn is absent. The first name whose answer differs from
    // that of a name no entry mentions is one the entry names, and decides.
    const bool unmentioned = g_desktop_app_info_get_show_in(info, "") != FALSE;
    for (const auto& desktop : desktops) {
        if (const bool shown = g_desktop_app_info_get_show_in(info, desktop.c_str()) != FALSE;
            shown != unmentioned)
            return shown;
    }
    return unmentioned;
}

}  // namespace sentrel::linux_platform
