# The face profile's secret store: the desktop's Secret Service through libsecret
# (libsecret-1-dev). glib's headers stay inside this folder's own translation unit.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(sentrel_linux PRIVATE PkgConfig::LIBSECRET)
