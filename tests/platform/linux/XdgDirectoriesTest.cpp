/*
 * Checks the base-directory lookups against the environment. Each case sets or clears
 * XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and HOME through ScopedEnvironment, then
 * compares what configHome, dataHome, runtimeFolder or homeFolder returns. An absolute variable is
 * used as given. An unset, empty or relative one falls back to a folder under the home, or to
 * nothing for the runtime folder. Where HOME itself is unset or unusable, the expected value comes
 * from the account's passwd entry, so the tests hold on any machine.
 */
#include "platform/linux/XdgDirectories.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/linux/TemporaryFolder.hpp"

namespace sentrel::linux_platform {
namespace {

using testing::ScopedEnvironment;

// A relative XDG_CONFIG_HOME such as "cfg" counts as unset: it falls back to HOME plus .config and
// is not resolved against the working folder.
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
    // Both ScopedEnvironment objects are declared inside the loop body, so they live for one case
    // only.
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
    // The expectation mirrors the fallback rule. With no usable passwd home (no entry, no field,
    // or a path not starting with '/'), configHome is expected to give no value at all.
    if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/') {
        EXPECT_FALSE(configHome().has_value());
    } else {
        EXPECT_EQ(configHome(), std::filesystem::path(account->pw_dir) / ".config");
    }
}

TEST(XdgDirectoriesTest, DataHomeAndRuntimeFolderFollowTheBaseDirectoryRules) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::optional<std::filesystem::path> dataHome;
        std::optional<std::filesystem::path> runtime;
    };
    const std::vector<Case> cases = {
        {"unset", std::nullopt, "/home/ann/.local/share", std::nullopt},
        {"explicit", "/srv/data", "/srv/data", "/srv/data"},
        {"explicit with spaces", "/srv/my data", "/srv/my data", "/srv/my data"},
        {"empty", "", "/home/ann/.local/share", std::nullopt},
        {"relative is ignored", "data", "/home/ann/.local/share", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment data("XDG_DATA_HOME", c.value);
        // One value feeds both variables. The runtime folder has no fallback, so every case that
        // is not an absolute path expects nullopt for it, while the data home falls back under
        // HOME.
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.value);
        ScopedEnvironment home("HOME", std::string("/home/ann"));
        EXPECT_EQ(dataHome(), c.dataHome);
        EXPECT_EQ(runtimeFolder(), c.runtime);
    }
}

TEST(XdgDirectoriesTest, HomeIsTheAbsoluteHomeVariableElseTheAccountsHome) {
    passwd* account = ::getpwuid(::getuid());
    // Computed once with the same usability test as configHome's fallback, so the loop below can
    // compare homeFolder against it, including when it is nullopt.
    const std::optional<std::filesystem::path> accountHome =
        account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] == '/'
            ? std::optional<std::filesystem::path>(account->pw_dir)
            : std::nullopt;
    {
        ScopedEnvironment home("HOME", std::string("/home/ann"));
        EXPECT_EQ(homeFolder(), std::filesystem::path("/home/ann"));
    }
    // Unset, relative and empty HOME are all expected to be ignored in favour of the account's
    // home.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("relative"),
          std::optional<std::string>("")}) {
        SCOPED_TRACE(value.value_or("(unset)"));
        ScopedEnvironment home("HOME", value);
        EXPECT_EQ(homeFolder(), accountHome);
    }
}

}  // namespace
}  // namespace sentrel::linux_platform
