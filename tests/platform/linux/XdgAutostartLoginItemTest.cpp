#include "platform/linux/XdgAutostartLoginItem.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/TemporaryFolder.hpp"

namespace sentrel::linux_platform {
namespace {

using testing::readText;
using testing::TemporaryFolder;
using testing::writeText;

// Reads an Exec value back the way a desktop does: string escapes first, then field codes,
// then the quoting of arguments.
std::vector<std::string> execArguments(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char next = value[++i];
            unescaped += next == 's'   ? ' '
                         : next == 'n' ? '\n'
                         : next == 't' ? '\t'
                         : next == 'r' ? '\r'
                                       : next;
        } else {
            unescaped += value[i];
        }
    }
    std::string expanded;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        if (unescaped[i] == '%') {
            EXPECT_TRUE(i + 1 < unescaped.size() && unescaped[i + 1] == '%') << value;
            ++i;
        }
        expanded += unescaped[i];
    }
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < expanded.size()) {
        if (expanded[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (expanded[i] == '"') {
            for (++i; i < expanded.size() && expanded[i] != '"'; ++i) {
                if (expanded[i] == '\\') {
                    ++i;
                }
                argument += expanded[i];
            }
            ++i;
        } else {
            for (; i < expanded.size() && expanded[i] != ' '; ++i) {
                argument += expanded[i];
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

class XdgAutostartLoginItemTest : public ::testing::Test {
protected:
    std::filesystem::path entry() const {
        return home_.path() / "autostart" / "com.tallowmere.sentrel.desktop";
    }
    std::filesystem::path oldEntry() const {
        return home_.path() / "autostart" / "sentrel.desktop";
    }

    TemporaryFolder home_;
};

TEST_F(XdgAutostartLoginItemTest, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    XdgAutostartLoginItem item("/usr/bin/sentrel", home_.path());
    EXPECT_EQ(item.entryPath(), entry());
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    EXPECT_EQ(item.registerApp(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(readText(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Sentrel\n"
              "Exec=/usr/bin/sentrel\n"
              "TryExec=/usr/bin/sentrel\n"
              "Icon=com.tallowmere.sentrel\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(testing::modeOf(home_.path() / "autostart"), 0700u);
    EXPECT_EQ(item.registerApp(), std::nullopt);  // again: still one entry
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_.path() / "autostart"),
                            std::filesystem::directory_iterator{}),
              1);

    EXPECT_EQ(item.unregisterApp(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_EQ(item.unregisterApp(), std::nullopt);  // absent already: nothing to do
}

TEST_F(XdgAutostartLoginItemTest, EntryHiddenByTheDesktopIsNotEnabled) {
    struct Case {
        const char* name;
        std::string text;
        LoginItemStatus expected;
    };
    const std::string head = "[Desktop Entry]\nType=Application\nName=Sentrel\nExec=sentrel\n";
    const std::vector<Case> cases = {
        {"hidden", head + "Hidden=true\n", LoginItemStatus::notRegistered},
        {"hidden, spaces around the sign", head + "Hidden = true\n",
         LoginItemStatus::notRegistered},
        {"hidden, CRLF", head + "Hidden=true\r\n", LoginItemStatus::notRegistered},
        {"not hidden", head + "Hidden=false\n", LoginItemStatus::enabled},
        {"no key", head, LoginItemStatus::enabled},
        {"commented out", head + "#Hidden=true\n", LoginItemStatus::enabled},
        {"other group", head + "[Desktop Action x]\nHidden=true\n", LoginItemStatus::enabled},
        {"localized key is another key", head + "Hidden[de]=true\n", LoginItemStatus::enabled},
        {"empty file", "", LoginItemStatus::enabled},
    };
    std::filesystem::create_directories(entry().parent_path());
    XdgAutostartLoginItem item("/usr/bin/sentrel", home_.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(entry(), c.text);
        EXPECT_EQ(item.status(), c.expected);
    }

    // Switching on again replaces the hidden entry with an enabled one.
    writeText(entry(), head + "Hidden=true\n");
    EXPECT_EQ(item.registerApp(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartLoginItemTest, ExecutablePathsAreQuotedSoTheDesktopRunsExactlyThatFile) {
    struct Case {
        std::string path;
        std::string exec;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/sentrel", "/usr/bin/sentrel"},
        {"/opt/My Apps/sentrel", R"("/opt/My Apps/sentrel")"},
        {"/opt/a$HOME/sentrel", R"("/opt/a\\$HOME/sentrel")"},
        {"/opt/back\\slash/sentrel", R"("/opt/back\\\\slash/sentrel")"},
        {"/opt/say \"hi\"/sentrel", R"("/opt/say \\"hi\\"/sentrel")"},
        {"/opt/`id`/sentrel", R"("/opt/\\`id\\`/sentrel")"},
        {"/home/o'neil/sentrel", R"("/home/o'neil/sentrel")"},
        {"/opt/100%/sentrel", "/opt/100%%/sentrel"},
        {"/opt/50% off/%f", R"("/opt/50%% off/%%f")"},
        {"/opt/a;b|c&d/sentrel", R"("/opt/a;b|c&d/sentrel")"},
        {"/opt/tab\there/sentrel", R"("/opt/tab\there/sentrel")"},
        {"/opt/line\nbreak/sentrel", R"("/opt/line\nbreak/sentrel")"},
        {"/opt/~me/#1/(x)/*?<>", R"("/opt/~me/#1/(x)/*?<>")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(desktopExecValue(c.path), c.exec);
        EXPECT_EQ(execArguments(c.exec), std::vector<std::string>{c.path});

        XdgAutostartLoginItem item(c.path, home_.path());
        ASSERT_EQ(item.registerApp(), std::nullopt);
        EXPECT_NE(readText(entry()).find("\nExec=" + c.exec + "\n"), std::string::npos);
        EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    }
}

TEST_F(XdgAutostartLoginItemTest, ConfigHomeWithSpacesWorks) {
    auto config = home_.path() / "my config";
    XdgAutostartLoginItem item("/usr/bin/sentrel", config);
    EXPECT_EQ(item.registerApp(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(config / "autostart" / "com.tallowmere.sentrel.desktop"));
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartLoginItemTest, FailuresReturnTheSystemsErrorText) {
    // The autostart folder is a plain file: nothing can be written inside it.
    writeText(home_.path() / "autostart", "not a folder");
    XdgAutostartLoginItem blocked("/usr/bin/sentrel", home_.path());
    EXPECT_EQ(blocked.registerApp(), std::optional<std::string>{"Not a directory"});
    EXPECT_EQ(blocked.status(), LoginItemStatus::notRegistered);

    // Something that is not a file stands where the entry goes: it is not an entry, and it is
    // not removed.
    TemporaryFolder other;
    std::filesystem::create_directories(other.path() / "autostart" /
                                        "com.tallowmere.sentrel.desktop" / "x");
    XdgAutostartLoginItem occupied("/usr/bin/sentrel", other.path());
    EXPECT_EQ(occupied.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(occupied.unregisterApp(), std::optional<std::string>{"Is a directory"});
    EXPECT_EQ(occupied.registerApp(), std::optional<std::string>{"Is a directory"});
}

// The entry is written through a private temporary file; it ends as an ordinary 0644 desktop
// entry whatever the umask, not with the temporary file's 0600.
TEST_F(XdgAutostartLoginItemTest, TheEntryIsReadableByAllWhateverTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        const mode_t previous = ::umask(mask);
        XdgAutostartLoginItem item("/usr/bin/sentrel", home_.path());
        const auto failure = item.registerApp();
        ::umask(previous);
        ASSERT_EQ(failure, std::nullopt);
        EXPECT_EQ(testing::modeOf(item.entryPath()), 0644u);
        ASSERT_EQ(item.unregisterApp(), std::nullopt);
    }
}

TEST_F(XdgAutostartLoginItemTest, DefaultLocationIsTheAutostartFolderOfTheConfigHome) {
    testing::ScopedEnvironment config("XDG_CONFIG_HOME", (home_.path() / "xdg").string());
    XdgAutostartLoginItem item("/usr/bin/sentrel");
    EXPECT_EQ(item.entryPath(),
              home_.path() / "xdg" / "autostart" / "com.tallowmere.sentrel.desktop");
    EXPECT_EQ(item.registerApp(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

// An entry an earlier version wrote as sentrel.desktop is moved to the application id's name,
// so that login starts Sentrel once and switching off leaves nothing that starts it.
TEST_F(XdgAutostartLoginItemTest, AnOldEntryIsMovedToTheApplicationIdsName) {
    struct Case {
        const char* name;
        std::optional<std::string> oldText;
        std::optional<std::string> newText;  // a copy a desktop tool made, say
        LoginItemStatus expected;
    };
    const std::string head = "[Desktop Entry]\nType=Application\nName=Sentrel\nExec=sentrel\n";
    const Case cases[] = {
        {"old enabled, no new", head, std::nullopt, LoginItemStatus::enabled},
        {"old switched off, no new", head + "Hidden=true\n", std::nullopt,
         LoginItemStatus::notRegistered},
        {"old enabled, new switched off", head, head + "Hidden=true\n",
         LoginItemStatus::notRegistered},
        {"old switched off, new enabled", head + "Hidden=true\n", head, LoginItemStatus::enabled},
        {"no old, new enabled", std::nullopt, head, LoginItemStatus::enabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home_.path() / "autostart");
        std::filesystem::create_directories(home_.path() / "autostart");
        if (c.oldText)
            writeText(oldEntry(), *c.oldText);
        if (c.newText)
            writeText(entry(), *c.newText);

        XdgAutostartLoginItem item("/usr/bin/sentrel", home_.path());
        EXPECT_FALSE(std::filesystem::exists(oldEntry()));
        EXPECT_EQ(item.status(), c.expected);
        if (c.newText) {
            EXPECT_EQ(readText(entry()), *c.newText) << "the entry of the new name decides";
        } else if (c.expected == LoginItemStatus::enabled) {
            EXPECT_NE(readText(entry()).find("Exec=/usr/bin/sentrel\n"), std::string::npos);
        }

        // Switching off leaves no entry of either name.
        EXPECT_EQ(item.unregisterApp(), std::nullopt);
        EXPECT_TRUE(std::filesystem::is_empty(home_.path() / "autostart"));
    }

    // An old entry that reappears (an older Sentrel ran meanwhile) goes when switching off too.
    XdgAutostartLoginItem item("/usr/bin/sentrel", home_.path());
    writeText(oldEntry(), head);
    EXPECT_EQ(item.unregisterApp(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(oldEntry()));
}

}  // namespace
}  // namespace sentrel::linux_platform
