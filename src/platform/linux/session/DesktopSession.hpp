#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sentrel::linux_platform {

// The kind of graphical session this process runs in, read once at start-up from the
// environment the session manager gives every application: XDG_SESSION_TYPE ("wayland", "x11",
// "tty", ...), WAYLAND_DISPLAY, DISPLAY and XDG_CURRENT_DESKTOP (a colon-separated list such
// as "ubuntu:GNOME" or "KDE"). The composition root picks the X11 or the Wayland adapters from
// it.
struct DesktopSession {
    enum class Type { x11, wayland, none };

    Type type = Type::none;
    // XDG_CURRENT_DESKTOP as given; "" when unset.
    std::string desktop;

    // `environment` answers a variable's value, or nullptr when it is unset.
    static DesktopSession detect(const std::function<const char*(const char*)>& environment);
    static DesktopSession ofThisProcess();

    bool wayland() const { return type == Type::wayland; }
    // The names XDG_CURRENT_DESKTOP lists, in its order, empty ones left out.
    std::vector<std::string> desktopNames() const;
    // Whether XDG_CURRENT_DESKTOP names the desktop (compared without regard to case).
    bool isDesktop(const std::string& name) const;
    // One line for the log: "Wayland session (GNOME)", "X11 session", "no graphical session".
    std::string describe() const;
};

}  // namespace sentrel::linux_platform
