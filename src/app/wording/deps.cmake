# The lock key of GNOME, Cinnamon and MATE is read from GSettings, in process (gio-2.0).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SENTREL_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(sentrel_ui PUBLIC PkgConfig::SENTREL_GIO)
# The Shortcuts folder and the Shortcut outcomes of the Linux bridge are named in the texts.
target_link_libraries(sentrel_ui PUBLIC sentrel_linux)
