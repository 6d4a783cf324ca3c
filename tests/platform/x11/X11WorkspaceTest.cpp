/*
 * Checks X11Workspace against a real X server: one Xvfb server is started for the whole suite, and
 * each test uses an XcbTestClient as the window manager that creates windows, sets their class,
 * process id and machine, and publishes the active window and client list on the root. Each test
 * then reads frontmostApplicationBundleID or runningApplicationBundleIDs through a workspace
 * opened on the same display name, so a result follows the root properties written just before the
 * call. A private desktop entry for thunderbird is installed per test so that lookup by
 * StartupWMClass has something to find.
 */
#include "platform/linux/x11/X11Workspace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/fixtures/XcbTestClient.hpp"
#include "platform/fixtures/XvfbServer.hpp"
#include "platform/linux/PrivateApplicationFolders.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::XcbTestClient;
using platform_testing::XvfbServer;
using testing::PrivateApplicationFolders;
using Names = std::vector<std::string>;

// Reads the kernel's short name for this test process, which the process-id case expects; getline
// keeps only the first line, so the trailing newline is dropped.
std::string ownProcessName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The test client plays the window manager: it makes the windows and publishes the active
// window and the client list on the root.
class X11WorkspaceTest : public ::testing::Test {
protected:
    // The server is static and shared by every test in the suite, so each test must leave the root
    // clean, which the destructor does.
    static void SetUpTestSuite() { server = std::make_unique<XvfbServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    static inline std::unique_ptr<XvfbServer> server;

    PrivateApplicationFolders folders;
    // Declared after folders and built only once SetUpTestSuite has set server, since its
    // initializer dereferences it.
    XcbTestClient wm{server->displayName()};

    X11WorkspaceTest() {
        // GIO takes an entry only when its program is installed: `true` stands in for it.
        PrivateApplicationFolders::add(folders.system(), "thunderbird.desktop",
                                       "[Desktop Entry]\nType=Application\nExec=true\n"
                                       "StartupWMClass=thunderbird\n");
    }
    // Removes what the tests publish so the next test on the shared server starts with no window
    // manager property.
    ~X11WorkspaceTest() override {
        wm.deleteRootProperty("_NET_ACTIVE_WINDOW");
        wm.deleteRootProperty("_NET_CLIENT_LIST");
    }

    // Opens a fresh workspace on the shared display; passing true marks the session as Wayland.
    X11Workspace workspace(bool wayland = false) {
        return X11Workspace(X11Workspace::Options{server->displayName(), wayland});
    }

    xcb_window_t window(const std::string& instance, const std::string& windowClass) {
        const auto w = wm.createWindow(0, 0, 10, 10);
        wm.setWindowClass(w, instance, windowClass);
        return w;
    }
};

TEST_F(X11WorkspaceTest, TheActiveWindowNamesTheFrontApplication) {
    auto desktop = workspace();
    const auto chrome = window("google-chrome", "Google-chrome");
    const auto mail = window("Mail", "thunderbird");
    const auto byPid = wm.createWindow(0, 0, 10, 10);
    wm.setCardinal(byPid, "_NET_WM_PID", static_cast<std::uint32_t>(::getpid()));
    const auto bare = wm.createWindow(0, 0, 10, 10);

    // Checked before any setActiveWindow call, so the empty result comes from the property being
    // absent.
    EXPECT_EQ(desktop.frontmostApplicationBundleID(), "") << "no window manager property yet";
    struct Case {
        const char* name;
        xcb_window_t active;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a known browser", chrome, "com.google.Chrome"},
        {"an application with a desktop entry", mail, "thunderbird"},
        {"a window with only a process id", byPid, ownProcessName()},
        {"a window that tells nothing", bare, ""},
        {"no active window", XCB_WINDOW_NONE, ""},
        {"a window that no longer exists", 0x3fffff0, ""},
    };
    // One workspace serves every case, so each result must follow the latest active window rather
    // than an earlier case's answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wm.setActiveWindow(c.active);
        EXPECT_EQ(desktop.frontmostApplicationBundleID(), c.expected);
    }

    // A process id from another machine names nothing here.
    wm.setString(byPid, XCB_ATOM_WM_CLIENT_MACHINE, "elsewhere.example");
    // Same window as the process-id case, now with a client machine set, so the expected name
    // drops from the process name to empty.
    wm.setActiveWindow(byPid);
    EXPECT_EQ(desktop.frontmostApplicationBundleID(), "");

    wm.setActiveWindow(mail);
    // With the Wayland flag set, the front lookup is empty even though mail is active and resolves
    // to thunderbird without it.
    EXPECT_EQ(workspace(true).frontmostApplicationBundleID(), "")
        << "a Wayland session's X server does not know the front window";
}

TEST_F(X11WorkspaceTest, RunningApplicationsFollowTheClientListOnceEach) {
    auto desktop = workspace();
    EXPECT_EQ(desktop.runningApplicationBundleIDs(), Names{}) << "no client list yet";

    const auto chrome = window("google-chrome", "Google-chrome");
    const auto xterm = window("xterm", "XTerm");
    const auto chromium = window("chromium (/home/ann/.config/chromium)", "Chromium");
    const auto mail = window("Mail", "thunderbird");
    const auto bare = wm.createWindow(0, 0, 10, 10);
    const auto spotify = window("spotify", "Spotify");
    // The list holds a window with no class and xterm twice; the expected result keeps list order,
    // names XTerm once and leaves out both the bare window and chromium.
    wm.setClientList({chrome, xterm, chromium, bare, mail, xterm, spotify});

    EXPECT_EQ(desktop.runningApplicationBundleIDs(),
              (Names{"com.google.Chrome", "XTerm", "thunderbird", "com.spotify.client"}));
    EXPECT_EQ(workspace(true).runningApplicationBundleIDs(), desktop.runningApplicationBundleIDs())
        << "the compatibility server's windows still count in a Wayland session";

    // The new list names spotify, an id with no window and chrome; the result keeps spotify before
    // chrome and skips the missing id.
    wm.destroyWindow(xterm);
    wm.setClientList({spotify, 0x3fffff0, chrome});
    EXPECT_EQ(desktop.runningApplicationBundleIDs(),
              (Names{"com.spotify.client", "com.google.Chrome"}));
}

TEST_F(X11WorkspaceTest, WithoutADisplayNothingIsInFrontAndNothingRuns) {
    // No display name at all: both queries give empty results.
    X11Workspace none(X11Workspace::Options{std::nullopt, false});
    EXPECT_EQ(none.frontmostApplicationBundleID(), "");
    EXPECT_EQ(none.runningApplicationBundleIDs(), Names{});

    // A display whose server went away.
    auto gone = std::make_unique<XvfbServer>(XvfbServer::Options{.uncommonDisplayNumber = true});
    X11Workspace orphan(X11Workspace::Options{gone->displayName(), false});
    {
        XcbTestClient otherWm(gone->displayName());
        const auto w = otherWm.createWindow(0, 0, 10, 10);
        otherWm.setWindowClass(w, "xterm", "XTerm");
        otherWm.setActiveWindow(w);
        otherWm.setClientList({w});
        EXPECT_EQ(orphan.frontmostApplicationBundleID(), "XTerm");
    }
    // After the server stops, the same workspace object that answered XTerm above must report
    // empty results for both queries.
    gone->stop();
    EXPECT_EQ(orphan.frontmostApplicationBundleID(), "");
    EXPECT_EQ(orphan.runningApplicationBundleIDs(), Names{});
}

}  // namespace
}  // namespace sentrel::linux_platform
