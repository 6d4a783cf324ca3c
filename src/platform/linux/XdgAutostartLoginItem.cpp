#include "platform/linux/XdgAutostartLoginItem.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <system_error>

#include "platform/linux/AtomicFile.hpp"
#include "platform/linux/XdgDirectories.hpp"

namespace sentrel::linux_platform {
namespace {

constexpr mode_t kEntryMode = 0644;
constexpr mode_t kFolderMode = 0700;
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

std::filesystem::path entryIn(const std::optional<std::filesystem::path>& configHome) {
    return configHome ? *configHome / "autostart" / XdgAutostartLoginItem::kEntryName
                      : std::filesystem::path{};
}

// Whether the entry stands: GLib can read it and its main group does not say Hidden=true
// (other groups may carry their own keys). An entry GLib cannot read, the desktop does not
// start either.
bool isEnabled(const std::filesystem::path& file) {
    GKeyFile* entry = g_key_file_new();
    GError* error = nullptr;
    bool enabled = g_key_file_load_from_file(entry, file.c_str(), G_KEY_FILE_NONE, nullptr) &&
                   !g_key_file_get_boolean(entry, G_KEY_FILE_DESKTOP_GROUP,
                                           G_KEY_FILE_DESKTOP_KEY_HIDDEN, &error);
    g_clear_error(&error);
    g_key_file_unref(entry);
    return enabled;
}

}  // namespace

std::string desktopExecValue(const std::string& program) {
    std::string argument;
    if (program.find_first_of(kReservedInExec) == std::string::npos) {
        argument = program;
    } else {
        argument = "\"";
        for (char c : program) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                argument += '\\';
            }
            argument += c;
        }
        argument += '"';
    }
    // Field codes are expanded before the argument is unquoted, so a literal percent sign is
    // doubled even inside quotes; string escapes are undone first of all, so they come last.
    std::string doubled;
    for (char c : argument) {
        doubled += c;
        if (c == '%')
            doubled += '%';
    }
    return desktopStringValue(doubled);
}

std::string desktopStringValue(const std::string& text) {
    std::string value;
    for (char c : text) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::string executablePath)
    : executablePath_(std::move(executablePath)), entry_(entryIn(configHome())) {
    migrateOldEntry();
}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::string executablePath,
                                             std::filesystem::path configHome)
    : executablePath_(std::move(executablePath)), entry_(entryIn(configHome)) {
    migrateOldEntry();
}

// The old entry goes in every case. Its state carries over: enabled, it becomes an entry of the
// new name (unless one is there, which then decides); switched off or unreadable, it ends.
void XdgAutostartLoginItem::migrateOldEntry() {
    if (entry_.empty())
        return;
    const auto old = entry_.parent_path() / kOldEntryName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(old, error))
        return;
    if (isEnabled(old) && !std::filesystem::exists(entry_, error) && registerApp())
        return;  // not written: the old one keeps starting Sentrel meanwhile
    ::unlink(old.c_str());
}

LoginItemStatus XdgAutostartLoginItem::status() const {
    if (entry_.empty()) {
        return LoginItemStatus::notRegistered;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(entry_, error)) {
        return LoginItemStatus::notRegistered;
    }
    return isEnabled(entry_) ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

std::optional<std::string> XdgAutostartLoginItem::registerApp() {
    if (entry_.empty()) {
        return errnoText(ENOENT);
    }
    if (executablePath_.empty()) {
        return errnoText(EINVAL);
    }
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Sentrel\n"
         << "Exec=" << desktopExecValue(executablePath_)
         << "\n"
         // A removed program's entry is skipped, not started and failed.
         << "TryExec=" << desktopStringValue(executablePath_) << "\n"
         << "Icon=com.tallowmere.sentrel\n"
         << "X-GNOME-Autostart-enabled=true\n";
    auto error = createFolders(entry_.parent_path(), kFolderMode);
    if (!error) {
        error = replaceFile(entry_, text.str(), kEntryMode);
    }
    if (error) {
        return errnoText(error->code);
    }
    return std::nullopt;
}

std::optional<std::string> XdgAutostartLoginItem::unregisterApp() {
    if (entry_.empty()) {
        return std::nullopt;
    }
    // An old entry that could not be moved aside at start would still start Sentrel.
    const auto old = entry_.parent_path() / kOldEntryName;
    if (::unlink(old.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
        return errnoText(errno);
    }
    if (::unlink(entry_.c_str()) != 0 && errno != ENOENT) {
        return errnoText(errno);
    }
    return std::nullopt;
}

}  // namespace sentrel::linux_platform
