#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/TemporaryFolder.hpp"

namespace sentrel::linux_platform::testing {

// Fails the case unless glib takes $XDG_DATA_HOME to be `dataHome`: glib fixes the folders at
// its first call, so a mismatch means an earlier case of this process came first.
inline void expectGlibTakes(const std::filesystem::path& dataHome) {
    const char* seen = g_get_user_data_dir();
    if (seen == nullptr || dataHome != std::filesystem::path(seen)) {
        ADD_FAILURE() << "GIO read the applications folders earlier in this process; run each "
                         "case in a process of its own (as ctest does)";
    }
}

// Applications folders of a test's own: $XDG_DATA_HOME/applications ("user") and the first of
// $XDG_DATA_DIRS ("system"), followed by `moreDataFolders` (":"-separated, e.g. "/usr/share"
// for the entries Debian's packages install), with no session bus, so that GIO starts every
// entry itself. GIO takes those variables once per process, at its first look at the
// applications, so a case that uses this must be the first in its process to ask GIO anything;
// ctest runs each case in a process of its own. Construct it before any index or adapter.
class PrivateApplicationFolders {
public:
    explicit PrivateApplicationFolders(const std::optional<std::string>& moreDataFolders = {})
        : dataHome_("XDG_DATA_HOME", (folder_.path() / "home").string()),
          dataDirs_("XDG_DATA_DIRS",
                    (folder_.path() / "system").string() +
                        (moreDataFolders ? ":" + *moreDataFolders : std::string())),
          bus_("DBUS_SESSION_BUS_ADDRESS",
               "unix:path=" + (folder_.path() / "no-session-bus").string()) {
        std::filesystem::create_directories(user());
        std::filesystem::create_directories(system());
        expectGlibTakes(folder_.path() / "home");
    }

    std::filesystem::path user() const { return folder_.path() / "home" / "applications"; }
    std::filesystem::path system() const { return folder_.path() / "system" / "applications"; }
    const std::filesystem::path& root() const { return folder_.path(); }

    // Writes `text` to `file` (which may name a subfolder) below `applications`.
    static void add(const std::filesystem::path& applications, const std::string& file,
                    const std::string& text) {
        const auto path = applications / file;
        std::filesystem::create_directories(path.parent_path());
        writeText(path, text);
    }

private:
    TemporaryFolder folder_;
    ScopedEnvironment dataHome_;
    ScopedEnvironment dataDirs_;
    ScopedEnvironment bus_;
};

}  // namespace sentrel::linux_platform::testing
