#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sentrel::linux_platform {

// The X display named by $DISPLAY; none when it is unset or empty.
std::optional<std::string> displayFromEnvironment();
// Whether this is a Wayland session ($XDG_SESSION_TYPE "wayland", or $WAYLAND_DISPLAY set):
// there an X display, if any, is only the compatibility server and shows none of the native
// windows.
bool isWaylandSession();

// One connection to an X server with its default screen. xcb connections may be used from any
// thread; the atom cache has a lock of its own.
class XcbConnection {
public:
    explicit XcbConnection(const std::string& displayName);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    // Connected, and the connection has not failed since.
    bool isUsable() const;
    xcb_connection_t* raw() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }

    // The atom of `name`, interned once; XCB_ATOM_NONE when the server does not answer.
    xcb_atom_t atom(const std::string& name);
    bool hasExtension(const std::string& name);

    // A property of 32-bit items (WINDOW, CARDINAL); none when it is missing or of another type.
    std::optional<std::vector<std::uint32_t>> property32(xcb_window_t window, xcb_atom_t property,
                                                         xcb_atom_t type);
    // A property of 8-bit items (STRING, UTF8_STRING); none when it is missing or of another type.
    std::optional<std::string> property8(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

    // Properties of many windows at once: every request is sent before the first answer is
    // awaited, so a long window list costs one round trip.
    std::vector<std::optional<std::vector<std::uint32_t>>> property32(
        const std::vector<xcb_window_t>& windows, xcb_atom_t property, xcb_atom_t type);
    std::vector<std::optional<std::string>> property8(const std::vector<xcb_window_t>& windows,
                                                      xcb_atom_t property, xcb_atom_t type);

private:
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    std::mutex atomsMutex_;
    std::map<std::string, xcb_atom_t> atoms_;
};

}  // namespace sentrel::linux_platform
