#include "platform/linux/desktop/DesktopEntry.hpp"

#include <gtest/gtest.h>

#include "platform/linux/TemporaryFolder.hpp"
#include "platform/linux/desktop/DesktopEntryIndex.hpp"

namespace sentrel::linux_platform {
namespace {

using testing::TemporaryFolder;
using testing::writeText;
using Arguments = std::vector<std::string>;

DesktopEntry entryWithExec(const std::string& exec) {
    auto entry = parseDesktopEntry(
        "[Desktop Entry]\nType=Application\nName=Player One\n"
        "Icon=player-icon\nExec=" +
        exec + "\n");
    EXPECT_TRUE(entry);
    entry->file = "/usr/share/applications/player.desktop";
    return *entry;
}

TEST(DesktopEntryTest, ReadsOnlyThePlainKeysOfTheDesktopEntryGroup) {
    const auto entry = parseDesktopEntry(
        "# comment\n[Other]\nName=Wrong\n[Desktop Entry]\n Name = Player \nName[de]=Spieler\n"
        "Comment=Plays\\sfiles\\nwell\nName=Second\n[Desktop Action New]\nExec=wrong\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value("Name"), "Player");
    EXPECT_EQ(entry->value("Comment"), "Plays files\nwell");
    EXPECT_EQ(entry->value("Exec"), "");
    EXPECT_EQ(entry->keys.count("Name[de]"), 0u);
    EXPECT_FALSE(parseDesktopEntry("[Something]\nName=x\n"));
}

TEST(DesktopEntryTest, ExecBecomesTheArgumentVectorWithoutAShell) {
    struct Case {
        const char* exec;
        std::optional<Arguments> expected;
    };
    const std::vector<Case> cases = {
        {"player", Arguments{"player"}},
        {"player %U", Arguments{"player"}},
        {"player %f --new %F %u", Arguments{"player", "--new"}},
        {"/opt/p/player --title=%c", Arguments{"/opt/p/player", "--title=Player One"}},
        {"player %i", Arguments{"player", "--icon", "player-icon"}},
        {"player %k", Arguments{"player", "/usr/share/applications/player.desktop"}},
        {"player 100%%", Arguments{"player", "100%"}},
        {"player --url=%u", Arguments{"player", "--url="}},
        {"\"/opt/my player/run\" \"two words\"", Arguments{"/opt/my player/run", "two words"}},
        // In the file a literal quote or backslash inside quotes is \" and \\\\.
        {R"(player "say \"hi\"" "back\\\\slash" "\$HOME" "\`id\`")",
         Arguments{"player", "say \"hi\"", "back\\slash", "$HOME", "`id`"}},
        {"player;rm -rf x $(id) `id` |cat",
         Arguments{"player;rm", "-rf", "x", "$(id)", "`id`", "|cat"}},
        {"player\\sname", Arguments{"player", "name"}},
        {"  player   spaced  ", Arguments{"player", "spaced"}},
        {"player \"open", std::nullopt},
        {"player %z", std::nullopt},
        {"player 50%", std::nullopt},
        {"%U", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(execArguments(entryWithExec(c.exec)), c.expected);
    }
}

class DesktopEntryIndexTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::filesystem::path user = folder.path() / "user";
    std::filesystem::path system = folder.path() / "system";
    DesktopEntryIndex index{{user, system}};

    void add(const std::filesystem::path& where, const std::string& file, const std::string& keys) {
        std::filesystem::create_directories((where / file).parent_path());
        writeText(where / file, "[Desktop Entry]\nType=Application\n" + keys);
    }
};

TEST_F(DesktopEntryIndexTest, EarlierFoldersWinAndHiddenEntriesAreRemoved) {
    add(user, "player.desktop", "Name=Mine\nExec=mine\n");
    add(system, "player.desktop", "Name=System\nExec=system\n");
    add(user, "editor.desktop", "Hidden=true\n");
    add(system, "editor.desktop", "Name=Editor\nExec=editor\n");
    add(system, "kde/konsole.desktop", "Name=Konsole\nExec=konsole\n");
    add(system, "notes.txt", "Name=Not an entry\n");

    ASSERT_TRUE(index.find("player"));
    EXPECT_EQ(index.find("player")->value("Name"), "Mine");
    EXPECT_EQ(index.find("player")->file, user / "player.desktop");
    EXPECT_FALSE(index.find("editor"));
    ASSERT_TRUE(index.find("kde-konsole"));
    EXPECT_EQ(index.find("kde-konsole")->id, "kde-konsole");
    for (const char* id : {"notes", "Player", "kde/konsole", "../system/player", ""})
        EXPECT_FALSE(index.find(id)) << id;
}

TEST_F(DesktopEntryIndexTest, AnEntryInstalledLaterIsFound) {
    EXPECT_FALSE(index.find("player"));
    add(system, "player.desktop", "Exec=player\n");
    EXPECT_TRUE(index.find("player"));
    std::filesystem::remove(system / "player.desktop");
    EXPECT_FALSE(index.find("player"));
}

TEST_F(DesktopEntryIndexTest, WindowClassesMatchStartupWMClassFirstThenTheId) {
    add(system, "firefox-esr.desktop", "StartupWMClass=firefox-esr\n");
    add(system, "io.mpv.Mpv.desktop", "StartupWMClass=mpv\n");
    add(system, "mpv.desktop", "Exec=other\n");
    add(system, "xterm.desktop", "Exec=xterm\n");

    EXPECT_EQ(index.idForWindowClass("Navigator", "firefox-esr"), "firefox-esr");
    EXPECT_EQ(index.idForWindowClass("Navigator", "Firefox-ESR"), "firefox-esr");
    EXPECT_EQ(index.idForWindowClass("mpv", "mpv"), "io.mpv.Mpv");
    EXPECT_EQ(index.idForWindowClass("xterm", "XTerm"), "xterm");
    EXPECT_EQ(index.idForWindowClass("", ""), std::nullopt);
    EXPECT_EQ(index.idForWindowClass("unknown", "Unknown"), std::nullopt);
}

}  // namespace
}  // namespace sentrel::linux_platform
