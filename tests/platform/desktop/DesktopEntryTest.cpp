// The installed applications as GIO reads them from applications folders of the test's own, and
// from the entries Debian's packages install in /usr/share/applications.
#include "platform/linux/desktop/DesktopEntry.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fixtures/Eventually.hpp"
#include "platform/linux/PrivateApplicationFolders.hpp"
#include "platform/linux/desktop/DesktopEntryIndex.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::eventually;
using testing::PrivateApplicationFolders;
using testing::ScopedEnvironment;

class DesktopEntryIndexTest : public ::testing::Test {
protected:
    PrivateApplicationFolders folders;
    std::filesystem::path user = folders.user();
    std::filesystem::path system = folders.system();

    void add(const std::filesystem::path& where, const std::string& file, const std::string& keys) {
        PrivateApplicationFolders::add(where, file, "[Desktop Entry]\nType=Application\n" + keys);
    }
};

TEST_F(DesktopEntryIndexTest, EarlierFoldersWinAndHiddenEntriesAreRemoved) {
    add(user, "player.desktop", "Name=Mine\nExec=true\n");
    add(system, "player.desktop", "Name=System\nExec=true\n");
    add(user, "editor.desktop", "Hidden=true\n");
    add(system, "editor.desktop", "Name=Editor\nExec=true\n");
    add(system, "kde/konsole.desktop", "Name=Konsole\nExec=true\n");
    add(system, "notes.txt", "Name=Not an entry\nExec=true\n");
    // GIO takes no entry whose programs are not installed, or whose Exec does not parse.
    add(system, "gone.desktop", "Name=Gone\nExec=/nonexistent/program --flag\n");
    add(system, "try-gone.desktop", "Name=Gone\nTryExec=/nonexistent/program\nExec=true\n");
    add(system, "open-quote.desktop", "Name=Open\nExec=true \"open\n");
    DesktopEntryIndex index;

    ASSERT_TRUE(index.find("player"));
    EXPECT_EQ(index.find("player")->value("Name"), "Mine");
    EXPECT_EQ(index.find("player")->file(), user / "player.desktop");
    EXPECT_FALSE(index.find("editor"));
    ASSERT_TRUE(index.find("kde-konsole"));
    EXPECT_EQ(index.find("kde-konsole")->id(), "kde-konsole");
    for (const char* id : {"notes", "Player", "kde/konsole", "../system/player", "", "gone",
                           "try-gone", "open-quote"})
        EXPECT_FALSE(index.find(id)) << id;

    std::vector<std::string> ids;
    for (const auto& entry : index.entries())
        ids.push_back(entry.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"kde-konsole", "player"}));
    EXPECT_EQ(index.entries().back().name(), "Mine");
}

TEST_F(DesktopEntryIndexTest, AnEntryInstalledOrRemovedLaterCountsOnceTheFolderChangeIsSeen) {
    DesktopEntryIndex index;
    EXPECT_FALSE(index.find("player"));
    EXPECT_TRUE(index.entries().empty());
    add(system, "player.desktop", "Exec=true\nStartupWMClass=Player\n");
    EXPECT_TRUE(eventually([&] { return index.find("player").has_value(); }));
    EXPECT_TRUE(eventually([&] { return index.idForWindowClass("player", "Player").has_value(); }));
    std::filesystem::remove(system / "player.desktop");
    EXPECT_TRUE(eventually([&] { return !index.find("player"); }));
    EXPECT_TRUE(eventually([&] { return index.entries().empty(); }));
}

TEST_F(DesktopEntryIndexTest, WindowClassesMatchStartupWMClassFirstThenTheId) {
    add(system, "firefox-esr.desktop", "StartupWMClass=firefox-esr\n");
    add(system, "io.mpv.Mpv.desktop", "StartupWMClass=mpv\n");
    add(system, "mpv.desktop", "Exec=true\n");
    add(system, "xterm.desktop", "Exec=true\n");
    DesktopEntryIndex index;

    EXPECT_EQ(index.idForWindowClass("Navigator", "firefox-esr"), "firefox-esr");
    EXPECT_EQ(index.idForWindowClass("Navigator", "Firefox-ESR"), "firefox-esr");
    EXPECT_EQ(index.idForWindowClass("mpv", "mpv"), "io.mpv.Mpv");
    EXPECT_EQ(index.idForWindowClass("xterm", "XTerm"), "xterm");
    EXPECT_EQ(index.idForWindowClass("", ""), std::nullopt);
    EXPECT_EQ(index.idForWindowClass("unknown", "Unknown"), std::nullopt);
}

// Entries as Debian installs them: mpv's (scripts/deps/watch.txt) and mate-screensaver's
// preferences (scripts/deps/desktop.txt), read from /usr/share after the test's own folders.
class InstalledEntriesTest : public ::testing::Test {
protected:
    ScopedEnvironment language{"LANGUAGE", std::nullopt};
    ScopedEnvironment all{"LC_ALL", "fr_FR.UTF-8"};
    PrivateApplicationFolders folders{"/usr/share"};
};

TEST_F(InstalledEntriesTest, DebianEntriesReadWithTheirTranslationsClassesAndDesktops) {
    for (const char* file : {"mpv.desktop", "mate-screensaver-preferences.desktop"}) {
        ASSERT_TRUE(
            std::filesystem::exists(std::filesystem::path("/usr/share/applications") / file))
            << file << ": install the packages of scripts/deps";
    }
    DesktopEntryIndex index;

    const auto mpv = index.find("mpv");
    ASSERT_TRUE(mpv);
    EXPECT_EQ(mpv->name(), "Lecteur multimédia mpv");
    EXPECT_EQ(mpv->icon(), "mpv");
    EXPECT_EQ(mpv->file(), "/usr/share/applications/mpv.desktop");
    EXPECT_TRUE(mpv->shownIn({"GNOME"}));
    EXPECT_EQ(index.idForWindowClass("mpv", "mpv"), "mpv");

    const auto preferences = index.find("mate-screensaver-preferences");
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->name(), "Économiseur d'écran");
    EXPECT_TRUE(preferences->shownIn({"MATE"}));
    EXPECT_FALSE(preferences->shownIn({"GNOME"}));
    EXPECT_FALSE(preferences->shownIn({}));

    // The user's own copy takes the system's place, or switches it off.
    PrivateApplicationFolders::add(folders.user(), "mpv.desktop",
                                   "[Desktop Entry]\nType=Application\nName=My mpv\nExec=mpv\n");
    PrivateApplicationFolders::add(folders.user(), "mate-screensaver-preferences.desktop",
                                   "[Desktop Entry]\nHidden=true\n");
    EXPECT_TRUE(
        eventually([&] { return index.find("mpv") && index.find("mpv")->name() == "My mpv"; }));
    EXPECT_TRUE(eventually([&] { return !index.find("mate-screensaver-preferences"); }));
    EXPECT_TRUE(eventually([&] {
        const auto entries = index.entries();
        return std::none_of(entries.begin(), entries.end(), [](const DesktopEntry& entry) {
            return entry.id() == "mate-screensaver-preferences";
        });
    }));
}

// Which desktops show an entry: OnlyShowIn and NotShowIn decided by the first of the session's
// desktop names the entry mentions; NoDisplay=true is shown nowhere.
TEST_F(DesktopEntryIndexTest, OnlyShowInAndNotShowInFollowTheSessionsDesktopNames) {
    add(system, "plain.desktop", "Exec=true\n");
    add(system, "only.desktop", "Exec=true\nOnlyShowIn=XFCE;GNOME;\n");
    add(system, "not.desktop", "Exec=true\nNotShowIn=GNOME\n");
    add(system, "nodisplay.desktop", "Exec=true\nNoDisplay=true\n");
    DesktopEntryIndex index;
    using Desktops = std::vector<std::string>;
    const struct {
        const char* id;
        Desktops desktops;
        bool shown;
    } cases[] = {
        {"plain", {}, true},
        {"plain", {"GNOME"}, true},
        {"only", {"GNOME"}, true},
        {"only", {"ubuntu", "GNOME"}, true},
        {"only", {"KDE"}, false},
        {"only", {}, false},
        {"not", {"GNOME"}, false},
        {"not", {"ubuntu", "GNOME"}, false},
        {"not", {"KDE"}, true},
        {"not", {"gnome"}, true},  // names are compared exactly
        {"nodisplay", {"GNOME"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " in " + ::testing::PrintToString(c.desktops));
        const auto entry = index.find(c.id);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->shownIn(c.desktops), c.shown);
    }
}

}  // namespace
}  // namespace sentrel::linux_platform
