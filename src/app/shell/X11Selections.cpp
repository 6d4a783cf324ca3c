/*
 * Answers questions about the X display through the XCB connection Qt already holds: looking up
 * atoms by name, finding which window owns a selection, and from that whether a compositing
 * manager runs. Each query is a blocking request and reply whose reply buffer is freed with
 * std::free once its field is read. A missing connection or a failed reply gives XCB_ATOM_NONE or
 * XCB_WINDOW_NONE.
 */
#include "app/shell/X11Selections.hpp"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace sentrel {

xcb_connection_t* qtX11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // The second argument (only_if_exists) is 1, so a name no client has interned yet comes back
    // as XCB_ATOM_NONE rather than being created.
    auto* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

xcb_window_t selectionOwner(xcb_connection_t* connection, const char* selection) {
    if (!connection)
        return XCB_WINDOW_NONE;
    const xcb_atom_t atom = internAtom(connection, selection);
    if (atom == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    auto* reply = xcb_get_selection_owner_reply(connection,
                                                xcb_get_selection_owner(connection, atom), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    return owner;
}

bool desktopComposites() {
    // Checked first, since on Wayland qtX11Connection() is null and the selection query would
    // report no compositor.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    return selectionOwner(qtX11Connection(), "_NET_WM_CM_S0") != XCB_WINDOW_NONE;
}

}  // namespace sentrel
