#include "platform/linux/desktop/DesktopLauncher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <sstream>

#include "platform/fixtures/Eventually.hpp"
#include "platform/linux/PrivateApplicationFolders.hpp"
#include "platform/linux/x11/X11Workspace.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::eventually;
using testing::PrivateApplicationFolders;
using testing::readText;
using testing::writeText;
using Arguments = std::vector<std::string>;

// Applications installed in a folder of the test's own, each a script that records the
// arguments it was given (NUL-separated), its working folder, and its process and session ids.
class DesktopLauncherTest : public ::testing::Test {
protected:
    PrivateApplicationFolders folders;
    const std::filesystem::path& folder = folders.root();
    std::filesystem::path apps = folders.system();
    std::filesystem::path recorder = folder / "record";
    std::optional<X11Workspace> desktop;

    DesktopLauncherTest() {
        writeText(recorder,
                  "#!/bin/sh\nout=\"$1\"; shift\npwd > \"$out.cwd\"\n"
                  "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > \"$out.session\"\n"
                  "printf '%s\\0' \"$@\" > \"$out.part\"\nmv \"$out.part\" \"$out\"\n");
        ::chmod(recorder.c_str(), 0755);
    }

    // Made at the first opening, once the test's entries are installed. No display: opening
    // applications needs none.
    X11Workspace& workspace() {
        if (!desktop)
            desktop.emplace(X11Workspace::Options{std::nullopt, false});
        return *desktop;
    }

    // An entry whose Exec runs the recorder, which writes to `record` (a file name).
    void install(const std::string& id, const std::string& record, const std::string& arguments,
                 const std::string& moreKeys = "") {
        writeText(apps / (id + ".desktop"), "[Desktop Entry]\nType=Application\nName=" + id +
                                                "\nExec=\"" + recorder.string() + "\" \"" +
                                                (folder / record).string() + "\" " + arguments +
                                                "\n" + moreKeys);
    }

    // Opens `identity` and gives what the completion said; it must come exactly once.
    std::optional<std::string> open(const std::string& identity) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto result = promise->get_future();
        workspace().openApplication(identity, false,
                                    [calls, promise](std::optional<std::string> error) {
                                        if (++*calls == 1)
                                            promise->set_value(std::move(error));
                                    });
        EXPECT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        auto error = result.get();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(calls->load(), 1);
        return error;
    }

    std::optional<Arguments> recorded(const std::string& record) {
        const auto file = folder / record;
        if (!eventually([&] { return std::filesystem::exists(file); }))
            return std::nullopt;
        const std::string text = readText(file);
        Arguments arguments;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(text.substr(start, end - start));
        return arguments;
    }
};

TEST_F(DesktopLauncherTest, OutsideTextReachesTheProgramAsWholeArgumentsWithoutAShell) {
    const std::string hostile = "Away\"; $(touch " + (folder / "marker").string() + ") `touch " +
                                (folder / "marker2").string() + "` a'b";
    std::filesystem::create_directories(folder / "work");
    writeText(apps / "player.desktop",
              "[Desktop Entry]\nType=Application\nName=" + hostile + "\nIcon=player-icon\nPath=" +
                  (folder / "work").string() + "\nExec=\"" + recorder.string() + "\" \"" +
                  (folder / "out").string() + "\" %U --name=%c \"quoted arg\" %i 100%%\n");

    EXPECT_EQ(open("player"), std::nullopt);
    EXPECT_EQ(recorded("out"),
              (Arguments{"--name=" + hostile, "quoted arg", "--icon", "player-icon", "100%"}));
    EXPECT_EQ(readText(folder / "out.cwd"), (folder / "work").string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "marker"));
    EXPECT_FALSE(std::filesystem::exists(folder / "marker2"));

    // A session of its own (its id its process id), and never a child of ours, so never a
    // zombie of ours.
    std::istringstream session(readText(folder / "out.session"));
    std::string pid;
    std::string sid;
    session >> pid >> sid;
    EXPECT_FALSE(pid.empty());
    EXPECT_EQ(sid, pid);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(DesktopLauncherTest, KnownIdentitiesOpenTheFirstInstalledLinuxApplication) {
    install("chromium", "chromium-ran", "--chromium");
    install("org.gnome.Rhythmbox3", "rhythmbox-ran", "--music");
    install("spotify", "spotify-ran", "--spotify", "TryExec=/nonexistent/spotify\n");
    install("com.spotify.Client", "flatpak-spotify-ran", "--flatpak");

    EXPECT_EQ(open("com.google.Chrome"), std::nullopt);
    EXPECT_EQ(recorded("chromium-ran"), Arguments{"--chromium"});
    EXPECT_EQ(open("com.apple.Music"), std::nullopt);
    EXPECT_EQ(recorded("rhythmbox-ran"), Arguments{"--music"});
    // The native entry's TryExec program is missing, so the Flatpak one opens.
    EXPECT_EQ(open("com.spotify.client"), std::nullopt);
    EXPECT_EQ(recorded("flatpak-spotify-ran"), Arguments{"--flatpak"});
    EXPECT_FALSE(std::filesystem::exists(folder / "spotify-ran"));
}

TEST_F(DesktopLauncherTest, WhatCannotBeOpenedFailsWithAReason) {
    install("in-terminal", "terminal-ran", "", "Terminal=true\n");
    install("hidden", "hidden-ran", "", "Hidden=true\n");
    writeText(apps / "link.desktop",
              "[Desktop Entry]\nType=Link\nURL=https://example.org\nExec=\"" + recorder.string() +
                  "\" \"" + (folder / "link-ran").string() + "\"\n");
    // GIO takes no entry whose program is not installed, as the desktop's menus show none.
    writeText(apps / "missing-program.desktop",
              "[Desktop Entry]\nType=Application\nExec=/nonexistent/program --flag\n");
    install("no-folder", "no-folder-ran", "", "Path=/nonexistent/folder\n");
    writeText(apps / "no-exec.desktop", "[Desktop Entry]\nType=Application\nName=x\n");
    writeText(folder / "outside.desktop", "[Desktop Entry]\nType=Application\nExec=\"" +
                                              recorder.string() + "\" \"" +
                                              (folder / "outside-ran").string() + "\"\n");

    for (const char* identity :
         {"com.apple.Safari", "com.apple.systemevents", "in-terminal", "hidden", "link",
          "../outside", "applications/../../outside", "", "CHROMIUM", "missing-program"}) {
        SCOPED_TRACE(identity);
        const auto error = open(identity);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, "No application with the identifier \"" + std::string(identity) +
                              "\" is installed.");
    }
    const auto noFolder = open("no-folder");
    ASSERT_TRUE(noFolder);
    EXPECT_NE(noFolder->find("/nonexistent/folder"), std::string::npos) << *noFolder;
    EXPECT_EQ(open("no-exec"), "The application's desktop entry has no usable Exec line.");
    EXPECT_FALSE(std::filesystem::exists(folder / "outside-ran"));
    EXPECT_FALSE(std::filesystem::exists(folder / "terminal-ran"));
    EXPECT_FALSE(std::filesystem::exists(folder / "no-folder-ran"));
}

}  // namespace
}  // namespace sentrel::linux_platform
