/*
 * Tests how the desktop's screen-lock key is found and named. readableAccelerator turns bracketed
 * modifier accelerators into names such as Super+L. lockKeyOf takes a desktop name, a reader for
 * stored settings and a config folder, and returns the stored key, the desktop's default, or none.
 * On KDE it reads the global shortcuts file in that folder instead of the reader. The last test
 * runs readGSettings against a schema compiled for the test, with settings held in memory.
 */
#include "app/wording/DesktopLockKey.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/linux/TemporaryFolder.hpp"

namespace sentrel::app {
namespace {

using linux_platform::testing::TemporaryFolder;
using linux_platform::testing::writeText;
using Stored = std::optional<std::vector<std::string>>;

TEST(DesktopLockKeyTest, AcceleratorsReadAsUsersWriteThem) {
    // Primary is read as Ctrl and Mod4 as Super, surrounding spaces are trimmed and the key is
    // upper-cased. Each of these gives no name: empty text, "disabled", a modifier without a key,
    // an unknown modifier and an unclosed bracket.
    const std::map<std::string, std::optional<std::string>> cases = {
        {"<Super>l", "Super+L"},
        {"<Primary><Alt>l", "Ctrl+Alt+L"},
        {"<Control><Alt>Delete", "Ctrl+Alt+Delete"},
        {"<Mod4>l", "Super+L"},
        {" <Shift><Super>L ", "Shift+Super+L"},
        {"", std::nullopt},
        {"disabled", std::nullopt},
        {"<Super>", std::nullopt},
        {"<Bogus>l", std::nullopt},
        {"<Super", std::nullopt},
    };
    for (const auto& [accelerator, readable] : cases) {
        SCOPED_TRACE(accelerator);
        EXPECT_EQ(readableAccelerator(accelerator), readable);
    }
}

TEST(DesktopLockKeyTest, EachDesktopGivesItsStoredKeyElseItsDefault) {
    TemporaryFolder config;
    struct Case {
        const char* desktop;
        Stored stored;  // what the settings store holds for the desktop's key
        std::optional<std::string> key;
    };
    // An empty stored list means the user switched the key off, so no key is named; no stored
    // value means the desktop's default is used. "ubuntu:GNOME" still counts as GNOME, and i3
    // names no key even when a value is stored.
    const Case cases[] = {
        {"GNOME", std::nullopt, "Super+L"},
        {"GNOME", std::vector<std::string>{"<Super>l"}, "Super+L"},
        {"ubuntu:GNOME", std::vector<std::string>{"<Primary><Alt>k"}, "Ctrl+Alt+K"},
        // A dedicated key first, then a combination.
        {"X-Cinnamon", std::vector<std::string>{"XF86ScreenSaver", "<Control><Alt>l"},
         "Ctrl+Alt+L"},
        {"X-Cinnamon", std::nullopt, "Ctrl+Alt+L"},
        {"MATE", std::vector<std::string>{"<Control><Alt>l"}, "Ctrl+Alt+L"},
        // Switched off by the user: no key is named.
        {"GNOME", std::vector<std::string>{}, std::nullopt},
        {"XFCE", std::nullopt, "Ctrl+Alt+L"},
        {"KDE", std::nullopt, "Meta+L"},
        {"i3", std::vector<std::string>{"<Super>l"}, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.desktop);
        // The reader ignores the schema and key it is asked for and hands back the case's stored
        // value.
        const auto key = lockKeyOf(
            each.desktop, [&](const char*, const char*) { return each.stored; }, config.path());
        EXPECT_EQ(key, each.key);
    }
}

TEST(DesktopLockKeyTest, KdeReadsItsGlobalShortcutsFile) {
    TemporaryFolder config;
    const auto file = config.path() / "kglobalshortcutsrc";
    // Stored{} is an empty optional, so the settings store holds nothing and only the file can
    // supply a key.
    const auto noSettings = [](const char*, const char*) { return Stored{}; };

    // Only the ksmserver group counts: kwin's Meta+K is ignored, and of the tab-separated choices
    // the first is taken. Next, the first field, Ctrl+Alt+L, wins over the second, Meta+L. A first
    // field of "none" names no key and does not fall back to Meta+L.
    writeText(file,
              "[kwin]\nLock Session=Meta+K,none,Other\n"
              "[ksmserver]\n_k_friendly_name=Session Management\n"
              "Lock Session=Meta+L\tScreensaver,Meta+L\tScreensaver,Lock Session\n");
    EXPECT_EQ(lockKeyOf("KDE", noSettings, config.path()), "Meta+L");

    writeText(file, "[ksmserver]\nLock Session=Ctrl+Alt+L,Meta+L,Lock Session\n");
    EXPECT_EQ(lockKeyOf("KDE", noSettings, config.path()), "Ctrl+Alt+L");

    writeText(file, "[ksmserver]\nLock Session=none,Meta+L,Lock Session\n");
    EXPECT_EQ(lockKeyOf("KDE", noSettings, config.path()), std::nullopt);
}

// GSettings in this process, with a schema of the test's own and settings kept in memory: the
// stored key wins over the desktop's default, and a schema that is not installed is no crash.
TEST(DesktopLockKeyTest, GnomesStoredKeyIsReadFromGSettings) {
    TemporaryFolder schemas;
    writeText(schemas.path() / "media-keys.gschema.xml", R"(<schemalist>
  <schema id="org.gnome.settings-daemon.plugins.media-keys"
          path="/org/gnome/settings-daemon/plugins/media-keys/">
    <key name="screensaver" type="as"><default>['&lt;Super&gt;k']</default></key>
  </schema>
</schemalist>
)");
    // ASSERT stops the test if glib-compile-schemas cannot be run, since every later check needs
    // the compiled schema.
    const std::string compile =
        "glib-compile-schemas '" + schemas.path().string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(compile.c_str()), 0);
    ::setenv("GSETTINGS_SCHEMA_DIR", schemas.path().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);

    EXPECT_EQ(readGSettings("org.gnome.settings-daemon.plugins.media-keys", "screensaver"),
              Stored(std::vector<std::string>{"<Super>k"}));
    EXPECT_EQ(readGSettings("org.gnome.settings-daemon.plugins.media-keys", "missing"),
              std::nullopt);
    EXPECT_EQ(readGSettings("org.example.NotInstalled", "screensaver"), std::nullopt);
    // The schema's stored default <Super>k wins over the Super+L that GNOME otherwise gets.
    EXPECT_EQ(lockKeyOf("GNOME", readGSettings, schemas.path()), "Super+K");
    // Cinnamon's schema is not there: its default.
    EXPECT_EQ(lockKeyOf("X-Cinnamon", readGSettings, schemas.path()), "Ctrl+Alt+L");
}

}  // namespace
}  // namespace sentrel::app
