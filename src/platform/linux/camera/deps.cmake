# The file camera decodes PNG (libpng) and JPEG (libjpeg-turbo) frames; the V4L2 camera MJPEG.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(sentrel_linux PRIVATE PNG::PNG JPEG::JPEG)
# Hot-plug of V4L2 cameras through udev's monitor (libudev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
target_link_libraries(sentrel_linux PRIVATE PkgConfig::LIBUDEV)
# Cameras shared through the session's PipeWire daemon (libpipewire, with SPA's headers).
pkg_check_modules(LIBPIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
target_link_libraries(sentrel_linux PRIVATE PkgConfig::LIBPIPEWIRE)
