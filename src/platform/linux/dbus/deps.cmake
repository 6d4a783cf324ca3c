# D-Bus through GDBus (GIO): the screen locker, notifications, logind, MPRIS players, the
# desktop portal and the desktop shells' focus reports. GLib's headers stay inside the files of
# the adapters; their headers see only GIO's type names.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SENTREL_GDBUS REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
target_link_libraries(sentrel_linux PRIVATE PkgConfig::SENTREL_GDBUS)
