#include "platform/linux/session/DesktopSession.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "core/runtime/AsciiText.hpp"

namespace sentrel::linux_platform {
namespace {

std::string value(const std::function<const char*(const char*)>& environment, const char* name) {
    const char* text = environment(name);
    return text ? std::string(text) : std::string();
}

}  // namespace

DesktopSession DesktopSession::detect(const std::function<const char*(const char*)>& environment) {
    DesktopSession session;
    session.desktop = value(environment, "XDG_CURRENT_DESKTOP");
    const std::string type = asciiLowerCase(value(environment, "XDG_SESSION_TYPE"));
    // An X11 application started inside a Wayland session still sees DISPLAY (the compatibility
    // server), so a Wayland sign wins over DISPLAY.
    if (type == "wayland" || !value(environment, "WAYLAND_DISPLAY").empty())
        session.type = Type::wayland;
    else if (!value(environment, "DISPLAY").empty())
        session.type = Type::x11;
    return session;
}

DesktopSession DesktopSession::ofThisProcess() {
    return detect([](const char* name) { return std::getenv(name); });
}

std::vector<std::string> DesktopSession::desktopNames() const {
    std::vector<std::string> names;
    std::stringstream parts(desktop);
    std::string part;
    while (std::getline(parts, part, ':')) {
        if (!part.empty())
            names.push_back(std::move(part));
    }
    return names;
}

bool DesktopSession::isDesktop(const std::string& name) const {
    const auto names = desktopNames();
    return std::any_of(names.begin(), names.end(), [&](const std::string& part) {
        return asciiLowerCase(part) == asciiLowerCase(name);
    });
}

std::string DesktopSession::describe() const {
    std::string text;
    switch (type) {
        case Type::wayland:
            text = "Wayland session";
            break;
        case Type::x11:
            text = "X11 session";
            break;
        case Type::none:
            text = "no graphical session";
            break;
    }
    if (!desktop.empty())
        text += " (" + desktop + ")";
    return text;
}

}  // namespace sentrel::linux_platform
