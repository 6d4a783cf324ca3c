// The picker's catalog on desktop-entry folders named by XDG_DATA_HOME and XDG_DATA_DIRS, as a
// user's session has them. GIO reads them once per process: ctest runs each case apart.
#include "platform/linux/desktop/DesktopAppCatalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/fixtures/Eventually.hpp"
#include "platform/linux/PrivateApplicationFolders.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::eventually;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;
using testing::writeText;

struct CatalogFixture {
    CatalogFixture()
        : dataHome("XDG_DATA_HOME", folder.path().string() + "/home"),
          dataDirs("XDG_DATA_DIRS",
                   folder.path().string() + "/local:" + folder.path().string() + "/system") {
        for (const char* name : {"home", "local", "system"})
            std::filesystem::create_directories(folder.path() / name / "applications");
        testing::expectGlibTakes(folder.path() / "home");
    }
    void add(const char* root, const std::string& file, const std::string& text) {
        const auto path = folder.path() / root / "applications" / file;
        std::filesystem::create_directories(path.parent_path());
        writeText(path, text);
    }
    static std::string app(const std::string& keys) {
        return "[Desktop Entry]\nType=Application\nExec=true\n" + keys;
    }
    // id -> (identity, name, icon) of what the picker lists.
    std::map<std::string, std::vector<std::string>> listed(DesktopAppCatalog& catalog) {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& a : catalog.applications())
            out[a.entryId] = {a.identity, a.name, a.icon};
        return out;
    }

    TemporaryFolder folder;
    ScopedEnvironment dataHome;
    ScopedEnvironment dataDirs;
    // Names in the messages language as GIO reads it, $LANGUAGE first.
    ScopedEnvironment language{"LANGUAGE", std::nullopt};
    ScopedEnvironment messages{"LC_MESSAGES", std::nullopt};
    ScopedEnvironment lang{"LANG", std::nullopt};
};

TEST(DesktopAppCatalogTest, ListsWhatTheMenusShowWithLocalizedNamesIconsAndIdentities) {
    CatalogFixture f;
    f.add("system", "spotify.desktop",
          f.app("Name=Spotify\nName[de]=Spotify DE\nIcon=spotify-client\n"));
    f.add("system", "org.gnome.Rhythmbox3.desktop",
          f.app("Name=Rhythmbox\nName[de]=Rhythmbox (de)\nName[de_AT]=Rhythmbox (at)\n"
                "Icon=/usr/share/icons/rhythmbox.png\n"));
    f.add("system", "firefox-esr.desktop", f.app("Name=Firefox ESR\nIcon=firefox-esr\n"));
    f.add("system", "sr.desktop",
          f.app("Name=Plain\nName[sr]=Cyrillic\nName[sr@latin]=Latin\nName[sr_RS]=Country\n"));
    // Windows whose class is Spotify report the Spotify identity whatever the entry's name.
    f.add("system", "tools/my-player.desktop", f.app("Name=My Player\nStartupWMClass=Spotify\n"));
    // Left out of the menus.
    f.add("system", "settings-daemon.desktop", f.app("Name=Daemon\nNoDisplay=true\n"));
    f.add("system", "kde-only.desktop", f.app("Name=KDE Tool\nOnlyShowIn=KDE;\n"));
    f.add("system", "xfce-and-gnome.desktop", f.app("Name=Shared Tool\nOnlyShowIn=XFCE;GNOME;\n"));
    f.add("system", "not-in-gnome.desktop", f.app("Name=Not Here\nNotShowIn=GNOME\n"));
    f.add("system", "link.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=https://x\n");
    f.add("system", "no-name.desktop", f.app("Icon=x\n"));
    f.add("system", "no-group.desktop", "Name=Broken\nType=Application\n");
    f.add("system", "binary.desktop",
          std::string("\x7f"
                      "ELF\0\0\xff\xfe",
                      9));
    f.add("system", "not-a-desktop-file.txt", f.app("Name=Text\n"));
    // A removal in a folder that comes first hides the same entry further on.
    f.add("local", "removed.desktop", "[Desktop Entry]\nHidden=true\n");
    f.add("system", "removed.desktop", f.app("Name=Removed\n"));
    // The user's own copy wins over the system's.
    f.add("home", "firefox-esr.desktop", f.app("Name=My Firefox\nIcon=/home/me/ff.png\n"));

    std::optional<ScopedEnvironment> locale;
    locale.emplace("LC_ALL", "de_AT.UTF-8");
    DesktopEntryIndex index;
    DesktopAppCatalog catalog(index, {"GNOME"});
    const auto listed = f.listed(catalog);
    const std::map<std::string, std::vector<std::string>> expected = {
        {"spotify", {"com.spotify.client", "Spotify DE", "spotify-client"}},
        {"org.gnome.Rhythmbox3",
         {"com.apple.Music", "Rhythmbox (at)", "/usr/share/icons/rhythmbox.png"}},
        // Firefox stands in for the system's own browser.
        {"firefox-esr", {"com.apple.Safari", "My Firefox", "/home/me/ff.png"}},
        {"sr", {"sr", "Plain", ""}},
        {"tools-my-player", {"com.spotify.client", "My Player", ""}},
        {"xfce-and-gnome", {"xfce-and-gnome", "Shared Tool", ""}},
    };
    EXPECT_EQ(listed, expected);

    // Locale variants: country and modifier first, then the modifier (the script comes before
    // the country, as GLib and so the desktop's menus rank them), then the country, then the
    // language, then the plain name.
    const struct {
        const char* locale;
        const char* name;
    } locales[] = {{"sr_RS.UTF-8@latin", "Latin"},
                   {"sr_RS.UTF-8", "Country"},
                   {"sr_ME@latin", "Latin"},
                   {"sr_ME.UTF-8", "Cyrillic"},
                   {"C", "Plain"},
                   {"", "Plain"},
                   {"en_US.UTF-8", "Plain"}};
    for (const auto& l : locales) {
        SCOPED_TRACE(l.locale);
        locale.emplace("LC_ALL", l.locale);
        EXPECT_EQ(catalog.applicationForEntry("sr")->name, l.name);
    }

    // Elsewhere, OnlyShowIn and NotShowIn choose differently.
    DesktopAppCatalog onKde(index, {"KDE"});
    const auto kde = f.listed(onKde);
    EXPECT_EQ(kde.count("kde-only"), 1u);
    EXPECT_EQ(kde.count("not-in-gnome"), 1u);
    EXPECT_EQ(kde.count("xfce-and-gnome"), 0u);
}

TEST(DesktopAppCatalogTest, RulesFindTheirApplicationBackThroughTheirIdentity) {
    CatalogFixture f;
    f.add("system", "spotify.desktop", f.app("Name=Spotify\nIcon=spotify-client\n"));
    f.add("system", "org.gnome.Rhythmbox3.desktop", f.app("Name=Rhythmbox\nIcon=rhythmbox\n"));
    f.add("system", "firefox-esr.desktop", f.app("Name=Firefox ESR\n"));
    f.add("system", "tray-helper.desktop", f.app("Name=Tray Helper\nNoDisplay=true\n"));
    f.add("system", "vlc-like.desktop", f.app("Name=Some Player\nStartupWMClass=rhythmbox\n"));
    ScopedEnvironment locale("LC_ALL", "C");
    DesktopEntryIndex index;
    DesktopAppCatalog catalog(index, {"GNOME"});

    const struct {
        const char* identity;
        const char* entry;  // "" for none
        const char* name;
    } cases[] = {
        {"com.spotify.client", "spotify", "Spotify"},
        {"com.apple.Music", "org.gnome.Rhythmbox3", "Rhythmbox"},
        {"com.apple.Safari", "firefox-esr", "Firefox ESR"},
        // Installed but not in the menus: its rule still shows its name.
        {"tray-helper", "tray-helper", "Tray Helper"},
        {"com.google.Chrome", "", ""},
        {"firefox-esr", "", ""},
        {"spotify-old", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity);
        const auto found = catalog.applicationForIdentity(c.identity);
        ASSERT_EQ(found.has_value(), *c.entry != '\0');
        if (found) {
            EXPECT_EQ(found->entryId, c.entry);
            EXPECT_EQ(found->name, c.name);
            EXPECT_EQ(found->identity, c.identity);
        }
    }
    // What the picker hands back is stored under the identity the front application reports.
    EXPECT_EQ(catalog.applicationForEntry("spotify")->identity, "com.spotify.client");
    EXPECT_EQ(catalog.applicationForEntry("vlc-like")->identity, "com.apple.Music");
    EXPECT_FALSE(catalog.applicationForEntry("missing"));

    // An entry removed after the catalog was read is gone once the folder's change is seen.
    ASSERT_TRUE(catalog.applicationForIdentity("com.apple.Safari"));
    std::filesystem::remove(f.folder.path() / "system/applications/firefox-esr.desktop");
    EXPECT_TRUE(eventually([&] { return !catalog.applicationForIdentity("com.apple.Safari"); }));
}

}  // namespace
}  // namespace sentrel::linux_platform
