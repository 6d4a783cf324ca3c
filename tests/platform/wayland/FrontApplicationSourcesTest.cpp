// The front application in Wayland sessions: a stand-in for the GNOME Shell extension and a
// stand-in KWin, each on a private bus, tell the focused application; the workspace reports it
// under the identities the X11 adapter uses.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/fixtures/ChildProcess.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/FakeBusService.hpp"
#include "platform/fixtures/PrivateBus.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"
#include "platform/linux/wayland/FrontApplicationSources.hpp"
#include "platform/linux/wayland/WaylandWorkspace.hpp"
#include "platform/sim/ScriptedWorkspace.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::eventually;
using platform_testing::FakeBusService;
using platform_testing::PrivateBus;

// What the GNOME Shell extension serves: the focused application's id as a property.
class FakeGnomeExtension {
public:
    FakeGnomeExtension(const std::string& bus, std::string initial)
        : service_(bus, std::string(kGnomeService)), id_(std::move(initial)) {
        service_.object(kGnomePath).property(kGnomeInterface, "ApplicationId", "s", [this] {
            const std::lock_guard lock(mutex_);
            return g_variant_new_string(id_.c_str());
        });
        service_.serve();
    }
    ~FakeGnomeExtension() { service_.close(); }
    void focus(std::string id) {
        {
            const std::lock_guard lock(mutex_);
            id_ = std::move(id);
        }
        service_.emitPropertiesChanged(kGnomePath, kGnomeInterface, {"ApplicationId"});
    }

private:
    FakeBusService service_;
    std::mutex mutex_;
    std::string id_;
};

// The compatibility server's side, which these tests do not look at: its front application
// must never show through.
std::unique_ptr<Workspace> noWindows() {
    auto windows =
        std::make_unique<sim::ScriptedWorkspace>(std::make_shared<RunLoopExecutor>("unused"));
    windows->front = "xterm";
    return windows;
}

std::string frontOf(const WaylandWorkspace& workspace) {
    return workspace.frontmostApplicationBundleID();
}

TEST(GnomeShellFrontApplicationTest, FollowsTheFocusAndForgetsItWhenTheExtensionGoesAway) {
    PrivateBus bus;
    auto extension = std::make_unique<FakeGnomeExtension>(bus.address(), "thunderbird.desktop");
    WaylandWorkspace workspace(noWindows(),
                               std::make_unique<GnomeShellFrontApplication>(bus.address()));
    EXPECT_EQ(frontOf(workspace), "thunderbird");

    const struct {
        const char* reported;
        const char* front;
    } focusChanges[] = {
        {"chromium.desktop", "com.google.Chrome"},
        {"org.gnome.Rhythmbox3.desktop", "com.apple.Music"},
        {"spotify", "com.spotify.client"},
        {"org.gnome.TextEditor.desktop", "org.gnome.TextEditor"},
        {"window:17", ""},  // a window that belongs to no application
        {"", ""},           // nothing has the focus
    };
    for (const auto& change : focusChanges) {
        extension->focus(change.reported);
        EXPECT_TRUE(eventually([&] { return frontOf(workspace) == change.front; }))
            << change.reported << " gave " << frontOf(workspace);
    }

    extension->focus("mpv.desktop");
    ASSERT_TRUE(eventually([&] { return frontOf(workspace) == "mpv"; }));
    extension.reset();  // GNOME Shell restarted, or the extension was switched off
    EXPECT_TRUE(eventually([&] { return frontOf(workspace).empty(); }));
}

TEST(GnomeShellFrontApplicationTest, AnExtensionThatStartsLaterIsReadAtOnce) {
    PrivateBus bus;
    GnomeShellFrontApplication source(bus.address());
    EXPECT_FALSE(source.reporting());
    EXPECT_EQ(source.desktopId(), "");
    FakeGnomeExtension extension(bus.address(), "chromium.desktop");
    EXPECT_TRUE(eventually([&] { return source.desktopId() == "chromium"; }));
    EXPECT_TRUE(source.reporting());
}

// KWin's scripting interface as far as Sentrel uses it. Running a script means here what KWin
// would do with it: the test reads the loaded file and reports focus changes as its callDBus
// line says, to the connection it names.
class FakeKWin {
public:
    explicit FakeKWin(const std::string& bus) : service_(bus, std::string(kKWinService)) {
        service_.object("/Scripting")
            .method("org.kde.kwin.Scripting", "loadScript", "ss", "i",
                    [this](GVariant* arguments) {
                        const char* path = nullptr;
                        const char* plugin = nullptr;
                        g_variant_get(arguments, "(&s&s)", &path, &plugin);
                        const std::lock_guard lock(mutex_);
                        std::ifstream in(path);
                        std::stringstream text;
                        text << in.rdbuf();
                        script_ = text.str();
                        plugin_ = plugin;
                        return g_variant_new("(i)", 0);
                    })
            .method("org.kde.kwin.Scripting", "unloadScript", "s", "b",
                    [](GVariant*) { return g_variant_new("(b)", FALSE); });
        service_.object("/Scripting/Script0")
            .method("org.kde.kwin.Script", "run", "", "", [this](GVariant*) -> GVariant* {
                const std::lock_guard lock(mutex_);
                running_ = true;
                return nullptr;
            });
        service_.serve();
    }
    ~FakeKWin() { service_.close(); }

    bool running() const {
        const std::lock_guard lock(mutex_);
        return running_;
    }
    std::string script() const {
        const std::lock_guard lock(mutex_);
        return script_;
    }

    // The active window changed to one with `desktopFileName`: the script's callDBus.
    void activate(const std::string& desktopFileName) {
        report(service_.connection(), desktopFileName);
    }

    // Calls Report as the script's line names it, over `connection`.
    void report(GDBusConnection* connection, const std::string& desktopFileName) {
        const std::regex call(R"re(callDBus\("([^"]+)", "([^"]+)", "([^"]+)", "([^"]+)")re");
        std::smatch parts;
        const std::string text = script();
        ASSERT_TRUE(std::regex_search(text, parts, call)) << text;
        platform_testing::callOn(connection, parts[1].str(), parts[2].str(), parts[3].str(),
                                 parts[4].str(), g_variant_new("(s)", desktopFileName.c_str()));
    }

private:
    FakeBusService service_;
    mutable std::mutex mutex_;
    std::string script_;
    std::string plugin_;
    bool running_ = false;
};

class KWinFrontApplicationTest : public ::testing::Test {
protected:
    platform_testing::TemporaryFolder folder_{"sentrel-kwin"};
};

TEST_F(KWinFrontApplicationTest, TheScriptReportsTheActiveWindowAndOnlyKWinIsBelieved) {
    PrivateBus bus;
    auto kwin = std::make_unique<FakeKWin>(bus.address());
    WaylandWorkspace workspace(
        noWindows(), std::make_unique<KWinFrontApplication>(bus.address(), folder_.path()));
    ASSERT_TRUE(eventually([&] { return kwin->running(); }));
    EXPECT_NE(kwin->script().find("workspace.clientActivated).connect(report)"), std::string::npos);
    const auto file = folder_ / "sentrel-kwin-front-application.js";
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    kwin->activate("thunderbird");
    EXPECT_TRUE(eventually([&] { return frontOf(workspace) == "thunderbird"; }));
    kwin->activate("google-chrome");
    EXPECT_TRUE(eventually([&] { return frontOf(workspace) == "com.google.Chrome"; }));

    // Another program on the session bus cannot pretend to be the desktop.
    platform_testing::BusClient stranger(bus.address());
    kwin->report(stranger.connection(), "spotify");  // answered when it returns
    EXPECT_EQ(frontOf(workspace), "com.google.Chrome");
    kwin->activate("org.kde.dolphin");
    EXPECT_TRUE(eventually([&] { return frontOf(workspace) == "org.kde.dolphin"; }));

    kwin->activate("");  // the desktop itself, or a window without a desktop file
    EXPECT_TRUE(eventually([&] { return frontOf(workspace).empty(); }));

    kwin->activate("mpv");
    ASSERT_TRUE(eventually([&] { return frontOf(workspace) == "mpv"; }));
    kwin.reset();  // KWin went away
    EXPECT_TRUE(eventually([&] { return frontOf(workspace).empty(); }));

    // KWin came back: the script is loaded into it again.
    FakeKWin again(bus.address());
    ASSERT_TRUE(eventually([&] { return again.running(); }));
    again.activate("chromium");
    EXPECT_TRUE(eventually([&] { return frontOf(workspace) == "com.google.Chrome"; }));
}

TEST_F(KWinFrontApplicationTest, WithoutKWinTheFrontApplicationIsUnknown) {
    PrivateBus bus;
    KWinFrontApplication source(bus.address(), folder_.path());
    EXPECT_FALSE(source.reporting());
    EXPECT_EQ(source.desktopId(), "");
}

// The script itself, run by gjs with a stand-in for KWin's scripting API of KWin 5 and of KWin 6:
// it reports the active window at once and on every change, and nothing but the desktop file
// name, to the connection it was written for.
TEST_F(KWinFrontApplicationTest, TheScriptReportsWithTheApiOfEitherKWin) {
    const auto script = folder_ / "script.js";
    std::ofstream(script) << KWinFrontApplication::scriptText(":1.42");
    const std::string prefix = R"([":1.42","/com/tallowmere/sentrel/FrontApplication",)"
                               R"("com.tallowmere.sentrel.FrontApplication","Report",)";
    const std::string expected = prefix + "\"org.kde.konsole\"]\n" + prefix + "\"thunderbird\"]\n" +
                                 prefix + "\"\"]\n" + prefix + "\"\"]\n" + prefix + "\"mpv\"]\n";
    for (const char* version : {"5", "6"}) {
        const std::string command = "gjs " SENTREL_SOURCE_DIR
                                    "/tests/platform/wayland/kwin-script-driver.js '" +
                                    script.string() + "' " + version + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << output;
        EXPECT_EQ(output, expected) << "KWin " << version;
    }
}

}  // namespace
}  // namespace sentrel::linux_platform
