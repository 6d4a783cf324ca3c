# Desktop entries read and applications launched through GIO's GDesktopAppInfo (gio-unix-2.0,
# from libglib2.0-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SENTREL_GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
target_link_libraries(sentrel_linux PUBLIC PkgConfig::SENTREL_GIO_UNIX)
