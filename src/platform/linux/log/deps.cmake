# The log's journal (sd-journal, libsystemd).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SENTREL_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(sentrel_linux PUBLIC PkgConfig::SENTREL_SYSTEMD)
