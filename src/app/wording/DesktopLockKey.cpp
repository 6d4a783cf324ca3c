/*
 * Finds the key combination that locks the screen on this desktop and writes it as users read it.
 * lockKeyOf walks the XDG_CURRENT_DESKTOP list and stops at the first entry found in kDesktops.
 * For KDE it reads kglobalshortcutsrc through kdeLockKey; for the others it reads a settings
 * schema through the injected SettingsReader, else it uses the table's default. Stored GTK
 * accelerators go through firstCombination and readableAccelerator, so "<Primary><Alt>l" becomes
 * "Ctrl+Alt+L". readGSettings is the real reader, and sessionLockKey wires it to this process's
 * session and config folder.
 */
#include "app/wording/DesktopLockKey.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "core/runtime/AsciiText.hpp"
#include "platform/linux/XdgDirectories.hpp"
#include "platform/linux/session/DesktopSession.hpp"

namespace sentrel::app {
namespace {

// GTK's modifier names and what keyboards and desktops call them.
std::optional<std::string_view> modifierName(std::string_view modifier) {
    // Lower-casing lets "<PRIMARY>" and "<Primary>" match alike; an unknown modifier returns none,
    // which makes the whole accelerator unreadable.
    const std::string name = asciiLowerCase(modifier);
    if (name == "primary" || name == "control" || name == "ctrl" || name == "ctl")
        return "Ctrl";
    if (name == "alt" || name == "mod1")
        return "Alt";
    if (name == "shift")
        return "Shift";
    if (name == "super" || name == "mod4")
        return "Super";
    if (name == "meta")
        return "Meta";
    if (name == "hyper")
        return "Hyper";
    return std::nullopt;
}

// One row per known desktop. A null schema and key mean no settings store is read, so the fallback
// is used; for KDE, the file is read first.
struct Desktop {
    std::string_view name;  // as in XDG_CURRENT_DESKTOP, lower case
    const char* schema;     // where its settings daemon keeps the lock key, or none
    const char* key;
    std::string_view fallback;  // the desktop's default
};

constexpr std::array<Desktop, 9> kDesktops = {{
    {"gnome", "org.gnome.settings-daemon.plugins.media-keys", "screensaver", "Super+L"},
    {"unity", "org.gnome.settings-daemon.plugins.media-keys", "screensaver", "Super+L"},
    {"budgie", "org.gnome.settings-daemon.plugins.media-keys", "screensaver", "Super+L"},
    {"pantheon", "org.gnome.settings-daemon.plugins.media-keys", "screensaver", "Super+L"},
    {"x-cinnamon", "org.cinnamon.desktop.keybindings.media-keys", "screensaver", "Ctrl+Alt+L"},
    {"cinnamon", "org.cinnamon.desktop.keybindings.media-keys", "screensaver", "Ctrl+Alt+L"},
    {"mate", "org.mate.SettingsDaemon.plugins.media-keys", "screensaver", "Ctrl+Alt+L"},
    {"xfce", nullptr, nullptr, "Ctrl+Alt+L"},
    {"kde", nullptr, nullptr, "Meta+L"},
}};

// The first accelerator that reads as a key combination; dedicated keys ("XF86ScreenSaver")
// are left out, as most keyboards have none.
std::optional<std::string> firstCombination(const std::vector<std::string>& accelerators) {
    for (const auto& accelerator : accelerators) {
        // rfind with position 0 is a prefix test: only accelerators starting with "XF86" are
        // skipped.
        if (accelerator.rfind("XF86", 0) == 0)
            continue;
        if (auto readable = readableAccelerator(accelerator))
            return readable;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> readableAccelerator(std::string_view accelerator) {
    accelerator = trimmedBlanks(accelerator);
    std::string result;
    // Each "<...>" group becomes one modifier. For "<Super>l": close is 6, "Super" gives "Super+",
    // and the rest "l" becomes "L", giving "Super+L". A '<' with no '>' or an unknown modifier
    // gives none.
    while (!accelerator.empty() && accelerator.front() == '<') {
        const auto close = accelerator.find('>');
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto modifier = modifierName(accelerator.substr(1, close - 1));
        if (!modifier)
            return std::nullopt;
        result += std::string(*modifier) + "+";
        accelerator.remove_prefix(close + 1);
    }
    // Nothing left after the modifiers, as in "<Super>", gives none, and so does the text
    // "disabled".
    if (accelerator.empty() || accelerator == "disabled")
        return std::nullopt;
    std::string key(accelerator);
    // Only one-character keys are upper-cased; longer key names keep their spelling.
    if (key.size() == 1)
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return result + key;
}

std::optional<std::string> kdeLockKey(const std::filesystem::path& kglobalshortcutsrc) {
    // A missing or unreadable file makes the first getline fail, so the result is none.
    std::ifstream in(kglobalshortcutsrc);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        const std::string_view text = trimmedBlanks(line);
        if (!text.empty() && text.front() == '[') {
            // Every section header resets the flag, so only lines inside [ksmserver] are looked
            // at, and the first "Lock Session=" line there decides.
            inGroup = text == "[ksmserver]";
            continue;
        }
        if (!inGroup || text.rfind("Lock Session=", 0) != 0)
            continue;
        // "Lock Session=<active>,<default>,<description>"; alternatives within a field are
        // separated by tabs, and "none" means switched off.
        std::string_view active = text.substr(std::string_view("Lock Session=").size());
        // Keeps the first comma field (the active shortcut), then the first tab-separated
        // alternative within it; "Meta+L<tab>Screensaver,Meta+L,Lock Session" gives "Meta+L".
        active = active.substr(0, active.find(','));
        active = trimmedBlanks(active.substr(0, active.find('\t')));
        if (active.empty() || active == "none")
            return std::nullopt;
        return std::string(active);
    }
    return std::nullopt;
}

std::optional<std::string> lockKeyOf(std::string_view currentDesktop,
                                     const SettingsReader& settings,
                                     const std::filesystem::path& configHome) {
    // A list such as "ubuntu:GNOME": the first entry Sentrel knows decides.
    std::string_view rest = currentDesktop;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // For "ubuntu:GNOME", "ubuntu" is not in the table and is skipped; "gnome" then matches
        // its row.
        const std::string entry = asciiLowerCase(trimmedBlanks(rest.substr(0, colon)));
        // After the last entry, rest becomes empty, which ends the loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        const auto* desktop =
            std::find_if(kDesktops.begin(), kDesktops.end(),
                         [&entry](const Desktop& each) { return each.name == entry; });
        if (desktop == kDesktops.end())
            continue;
        // For KDE, an existing file decides alone: a file with no usable entry gives none, not
        // "Meta+L".
        if (desktop->name == "kde") {
            if (std::filesystem::exists(configHome / "kglobalshortcutsrc"))
                return kdeLockKey(configHome / "kglobalshortcutsrc");
            return std::string(desktop->fallback);
        }
        // An empty reader, or a reader that returns none (schema or key not installed), falls
        // through to the default. A stored list with no readable combination, such as only "XF86"
        // keys or an empty list, gives none.
        if (desktop->schema != nullptr && settings) {
            // The user's own choice, also when it switched the key off.
            if (const auto stored = settings(desktop->schema, desktop->key))
                return firstCombination(*stored);
        }
        return std::string(desktop->fallback);
    }
    // No entry of the list is a known desktop.
    return std::nullopt;
}

std::optional<std::vector<std::string>> readGSettings(const char* schema, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr)
        return std::nullopt;
    // Asking GSettings for a schema or key that is not installed ends the process, so both are
    // looked up first.
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schema, TRUE);
    if (found == nullptr)
        return std::nullopt;
    std::optional<std::vector<std::string>> result;
    // A missing key leaves the result empty; the schema is still released at the end.
    if (g_settings_schema_has_key(found, key)) {
        GSettings* settings = g_settings_new_full(found, nullptr, nullptr);
        GVariant* value = g_settings_get_value(settings, key);
        // Both a string array and a single string are accepted; a value of any other type gives
        // none.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
            result.emplace();
            gsize count = 0;
            const gchar** texts = g_variant_get_strv(value, &count);
            for (gsize i = 0; i < count; ++i)
                result->emplace_back(texts[i]);
            // g_variant_get_strv returns a new array whose strings belong to the variant. Only the
            // array is freed here, and the strings were copied before the variant is released.
            g_free(static_cast<gpointer>(texts));
        } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            result = std::vector<std::string>{g_variant_get_string(value, nullptr)};
        }
        g_variant_unref(value);
        g_object_unref(settings);
    }
    g_settings_schema_unref(found);
    return result;
}

std::optional<std::string> sessionLockKey() {
    // readGSettings serves as the SettingsReader; a missing config home becomes an empty path.
    return lockKeyOf(linux_platform::DesktopSession::ofThisProcess().desktop, readGSettings,
                     linux_platform::configHome().value_or(std::filesystem::path()));
}

}  // namespace sentrel::app
