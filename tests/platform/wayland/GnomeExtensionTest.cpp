// The GNOME Shell extension's own code, run by gjs outside GNOME Shell with a stand-in window
// tracker, read by Sentrel's GNOME source: the two sides of one contract.

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/fixtures/ChildProcess.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/PrivateBus.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"
#include "platform/linux/wayland/FrontApplicationSources.hpp"
#include "platform/linux/wayland/WaylandWorkspace.hpp"
#include "platform/sim/ScriptedWorkspace.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::ChildProcess;
using platform_testing::eventually;
using platform_testing::PrivateBus;

// The compatibility server's side, which this test does not look at.
std::unique_ptr<Workspace> noWindows() {
    return std::make_unique<sim::ScriptedWorkspace>(std::make_shared<RunLoopExecutor>("unused"));
}

// Both forms of the extension: the script for GNOME Shell 43 and 44, and the ES module for 45
// and later, each with a driver of its kind.
struct ExtensionForm {
    const char* name;
    std::vector<std::string> gjsArguments;  // before the extension's folder
    const char* folder;                     // under data/gnome-shell-extension
};

class GnomeExtensionTest : public ::testing::TestWithParam<ExtensionForm> {};

INSTANTIATE_TEST_SUITE_P(
    Forms, GnomeExtensionTest,
    ::testing::Values(ExtensionForm{"script",
                                    {"tests/platform/wayland/focus-reporter-driver.js"},
                                    "sentrel-focus@tallowmere.com"},
                      ExtensionForm{"module",
                                    {"-m", "tests/platform/wayland/focus-reporter-driver.mjs"},
                                    "45/sentrel-focus@tallowmere.com"}),
    [](const auto& form) { return std::string(form.param.name); });

TEST_P(GnomeExtensionTest, WhatTheExtensionPublishesIsSentrelsFrontApplication) {
    PrivateBus bus;
    const std::filesystem::path source = SENTREL_SOURCE_DIR;
    const platform_testing::TemporaryFolder folder("sentrel-gjs");
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    std::vector<std::string> arguments = {"gjs"};
    for (const auto& argument : GetParam().gjsArguments)
        arguments.push_back(argument.rfind("tests/", 0) == 0 ? (source / argument).string()
                                                             : argument);
    arguments.push_back((source / "data/gnome-shell-extension" / GetParam().folder).string());
    ChildProcess gjs(arguments, folder / "gjs.log", "gjs");

    auto* front = new GnomeShellFrontApplication(bus.address());
    WaylandWorkspace workspace(noWindows(), std::unique_ptr<FrontApplicationSource>(front));
    ASSERT_TRUE(eventually([&] { return front->reporting(); }, std::chrono::seconds(10)))
        << gjs.logTail();
    EXPECT_EQ(workspace.frontmostApplicationBundleID(), "");

    auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    auto driver = sdbus::createProxy(*connection, "test.FocusDriver", "/test");
    const auto focus = [&](const std::string& id) {
        driver->callMethod("Focus").onInterface("test.FocusDriver").withArguments(id);
    };
    ASSERT_TRUE(eventually([&] {
        try {
            focus("thunderbird.desktop");
            return true;
        } catch (const sdbus::Error&) {
            return false;
        }
    }));
    EXPECT_TRUE(
        eventually([&] { return workspace.frontmostApplicationBundleID() == "thunderbird"; }));
    focus("chromium.desktop");
    EXPECT_TRUE(eventually(
        [&] { return workspace.frontmostApplicationBundleID() == "com.google.Chrome"; }));
    focus("");
    EXPECT_TRUE(eventually([&] { return workspace.frontmostApplicationBundleID().empty(); }));
    focus("mpv.desktop");
    EXPECT_TRUE(eventually([&] { return workspace.frontmostApplicationBundleID() == "mpv"; }));

    driver->callMethod("Disable").onInterface("test.FocusDriver");
    EXPECT_TRUE(eventually([&] { return !front->reporting(); })) << gjs.logTail();
    EXPECT_EQ(workspace.frontmostApplicationBundleID(), "");

    gjs.stop();
}

}  // namespace
}  // namespace sentrel::linux_platform
