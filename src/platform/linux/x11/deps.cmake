# X11 through xcb: the front and running applications, XTEST for the keyboard, RandR and
# GetImage for screenshots.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SENTREL_XCB REQUIRED IMPORTED_TARGET xcb xcb-randr)
target_link_libraries(sentrel_linux PUBLIC PkgConfig::SENTREL_XCB)
