#include "platform/linux/XdgDirectories.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/linux/TemporaryFolder.hpp"

namespace sentrel::linux_platform {
namespace {

using testing::ScopedEnvironment;

TEST(XdgDirectoriesTest, ConfigHomeFollowsTheBaseDirectoryRules) {
    struct Case {
        const char* name;
        std::optional<std::string> xdgConfigHome;
        std::optional<std::string> home;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {"explicit", "/srv/cfg", "/home/ann", "/srv/cfg"},
        {"explicit with spaces", "/srv/my cfg", "/home/ann", "/srv/my cfg"},
        {"unset", std::nullopt, "/home/ann", "/home/ann/.config"},
        {"empty", "", "/home/ann", "/home/ann/.config"},
        {"relative is ignored", "cfg", "/home/ann", "/home/ann/.config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment config("XDG_CONFIG_HOME", c.xdgConfigHome);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(configHome(), c.expected);
    }
}

TEST(XdgDirectoriesTest, WithoutHomeVariableTheAccountsHomeIsUsed) {
    ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment home("HOME", std::nullopt);
    passwd* account = ::getpwuid(::getuid());
    if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/') {
        EXPECT_FALSE(configHome().has_value());
    } else {
        EXPECT_EQ(configHome(), std::filesystem::path(account->pw_dir) / ".config");
    }
}

TEST(XdgDirectoriesTest, DataFoldersFollowTheBaseDirectoryRules) {
    struct Case {
        const char* name;
        std::optional<std::string> xdgDataHome;
        std::optional<std::string> xdgDataDirs;
        std::filesystem::path home;
        std::vector<std::filesystem::path> dirs;
    };
    const std::vector<Case> cases = {
        {.name = "unset",
         .xdgDataHome = std::nullopt,
         .xdgDataDirs = std::nullopt,
         .home = "/home/ann/.local/share",
         .dirs = {"/usr/local/share", "/usr/share"}},
        {.name = "explicit",
         .xdgDataHome = "/srv/data",
         .xdgDataDirs = "/opt/a/share:/opt/b/share",
         .home = "/srv/data",
         .dirs = {"/opt/a/share", "/opt/b/share"}},
        {.name = "relative and empty entries are skipped",
         .xdgDataHome = "data",
         .xdgDataDirs = "rel/share::/opt/c/share:",
         .home = "/home/ann/.local/share",
         .dirs = {"/opt/c/share"}},
        {.name = "nothing usable",
         .xdgDataHome = "",
         .xdgDataDirs = "relative",
         .home = "/home/ann/.local/share",
         .dirs = {"/usr/local/share", "/usr/share"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment data("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnvironment dirs("XDG_DATA_DIRS", c.xdgDataDirs);
        ScopedEnvironment home("HOME", std::string("/home/ann"));
        EXPECT_EQ(dataHome(), c.home);
        EXPECT_EQ(dataDirectories(), c.dirs);
    }
}

}  // namespace
}  // namespace sentrel::linux_platform
