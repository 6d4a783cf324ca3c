#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/linux/session/DesktopSession.hpp"

namespace sentrel::linux_platform {
namespace {

DesktopSession detectIn(const std::map<std::string, std::string>& variables) {
    return DesktopSession::detect([&](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
}

TEST(DesktopSessionTest, TheSessionTypeComesFromTheSessionManagerElseTheDisplays) {
    using Type = DesktopSession::Type;
    const struct {
        std::map<std::string, std::string> variables;
        Type expected;
    } cases[] = {
        {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         Type::wayland},
        // Started from a terminal that lost XDG_SESSION_TYPE: the Wayland socket still tells.
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, Type::wayland},
        {{{"XDG_SESSION_TYPE", "Wayland"}}, Type::wayland},
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":1"}}, Type::x11},
        {{{"DISPLAY", ":99"}}, Type::x11},
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", ""}}, Type::x11},
        {{{"XDG_SESSION_TYPE", "tty"}}, Type::none},
        {{}, Type::none},
    };
    for (const auto& c : cases) {
        std::string given;
        for (const auto& [name, text] : c.variables)
            given += name + "=" + text + " ";
        EXPECT_EQ(detectIn(c.variables).type, c.expected) << given;
    }
}

TEST(DesktopSessionTest, TheDesktopIsOneOfTheNamesInTheList) {
    const auto session =
        detectIn({{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}});
    EXPECT_TRUE(session.isDesktop("gnome"));
    EXPECT_FALSE(session.isDesktop("KDE"));
    EXPECT_FALSE(session.isDesktop("GNOME-Flashback"));
    EXPECT_EQ(session.describe(), "Wayland session (ubuntu:GNOME)");
    EXPECT_EQ(detectIn({}).describe(), "no graphical session");
    EXPECT_EQ(detectIn({{"DISPLAY", ":0"}}).describe(), "X11 session");
}

}  // namespace
}  // namespace sentrel::linux_platform
