# The global shortcut's key grab talks to the X server through xcb (the connection Qt opened).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SENTREL_XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms xcb-xkb)
target_link_libraries(sentrel_ui PUBLIC PkgConfig::SENTREL_XCB)
# Reduce motion: GNOME's animation setting through GIO's GSettings, in the process.
pkg_check_modules(SENTREL_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(sentrel_ui PUBLIC PkgConfig::SENTREL_GIO)
# The tray waits for a StatusNotifierItem host on the session bus in Wayland sessions.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(sentrel_ui PUBLIC Qt6::DBus)
