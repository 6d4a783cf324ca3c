#pragma once

#include <xcb/xcb.h>

namespace sentrel {

// The X connection Qt opened; none on other platforms (Wayland, offscreen).
xcb_connection_t* qtX11Connection();

// The owner of a selection on the X display, such as the tray's (_NET_SYSTEM_TRAY_S0) or the
// compositing manager's (_NET_WM_CM_S0); none without an owner or without X.
xcb_window_t selectionOwner(xcb_connection_t* connection, const char* selection);
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

// Whether a compositor blends the windows: always on Wayland; on X, while a compositing manager
// owns its selection.
bool desktopComposites();

}  // namespace sentrel
