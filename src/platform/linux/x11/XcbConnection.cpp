#include "platform/linux/x11/XcbConnection.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace sentrel::linux_platform {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes a reply; an error, when there is one, is dropped here instead of going to the event
// queue, which nobody reads on these connections. `error` is taken by reference so that it is
// read after the reply call has set it, whatever the order the arguments are evaluated in.
template <class T>
Reply<T> own(T* reply, xcb_generic_error_t*& error) {
    std::free(error);
    return Reply<T>(reply, &std::free);
}

// Long enough for any window list or class name; the server sends what there is.
constexpr std::uint32_t kPropertyLongs = 1u << 16;

xcb_get_property_cookie_t requestProperty(xcb_connection_t* c, xcb_window_t window,
                                          xcb_atom_t property, xcb_atom_t type) {
    return xcb_get_property(c, 0, window, property, type, 0, kPropertyLongs);
}

std::optional<std::vector<std::uint32_t>> items32(xcb_connection_t* c,
                                                  xcb_get_property_cookie_t cookie,
                                                  xcb_atom_t type) {
    xcb_generic_error_t* error = nullptr;
    auto reply = own(xcb_get_property_reply(c, cookie, &error), error);
    if (!reply || reply->type != type || reply->format != 32)
        return std::nullopt;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
    return std::vector<std::uint32_t>(data, data + count);
}

std::optional<std::string> items8(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                                  xcb_atom_t type) {
    xcb_generic_error_t* error = nullptr;
    auto reply = own(xcb_get_property_reply(c, cookie, &error), error);
    if (!reply || reply->type != type || reply->format != 8)
        return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace

std::optional<std::string> displayFromEnvironment() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        return std::nullopt;
    return std::string(display);
}

bool isWaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (type != nullptr && std::strcmp(type, "wayland") == 0) ||
           (wayland != nullptr && wayland[0] != '\0');
}

XcbConnection::XcbConnection(const std::string& displayName) {
    int screenNumber = 0;
    connection_ = xcb_connect(displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_) != 0)
        return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens)) {
        if (i == screenNumber) {
            screen_ = screens.data;
            break;
        }
    }
}

XcbConnection::~XcbConnection() {
    // xcb_connect always gives an object, even a failed one, and it must be freed.
    xcb_disconnect(connection_);
}

bool XcbConnection::isUsable() const {
    return screen_ != nullptr && xcb_connection_has_error(connection_) == 0;
}

xcb_atom_t XcbConnection::atom(const std::string& name) {
    std::lock_guard lock(atomsMutex_);
    if (const auto found = atoms_.find(name); found != atoms_.end())
        return found->second;
    xcb_generic_error_t* error = nullptr;
    auto reply = own(
        xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            &error),
        error);
    if (!reply)
        return XCB_ATOM_NONE;
    atoms_.emplace(name, reply->atom);
    return reply->atom;
}

bool XcbConnection::hasExtension(const std::string& name) {
    xcb_generic_error_t* error = nullptr;
    auto reply = own(
        xcb_query_extension_reply(
            connection_,
            xcb_query_extension(connection_, static_cast<std::uint16_t>(name.size()), name.c_str()),
            &error),
        error);
    return reply && reply->present != 0;
}

std::optional<std::vector<std::uint32_t>> XcbConnection::property32(xcb_window_t window,
                                                                    xcb_atom_t property,
                                                                    xcb_atom_t type) {
    return items32(connection_, requestProperty(connection_, window, property, type), type);
}

std::optional<std::string> XcbConnection::property8(xcb_window_t window, xcb_atom_t property,
                                                    xcb_atom_t type) {
    return items8(connection_, requestProperty(connection_, window, property, type), type);
}

std::vector<std::optional<std::vector<std::uint32_t>>> XcbConnection::property32(
    const std::vector<xcb_window_t>& windows, xcb_atom_t property, xcb_atom_t type) {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const auto window : windows)
        cookies.push_back(requestProperty(connection_, window, property, type));
    std::vector<std::optional<std::vector<std::uint32_t>>> values;
    values.reserve(windows.size());
    for (const auto cookie : cookies)
        values.push_back(items32(connection_, cookie, type));
    return values;
}

std::vector<std::optional<std::string>> XcbConnection::property8(
    const std::vector<xcb_window_t>& windows, xcb_atom_t property, xcb_atom_t type) {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const auto window : windows)
        cookies.push_back(requestProperty(connection_, window, property, type));
    std::vector<std::optional<std::string>> values;
    values.reserve(windows.size());
    for (const auto cookie : cookies)
        values.push_back(items8(connection_, cookie, type));
    return values;
}

}  // namespace sentrel::linux_platform
