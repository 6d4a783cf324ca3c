# What `cmake --install` puts on a Linux desktop, and the Debian package made of it (cpack -G DEB):
# the binary, its desktop entry under the application id that Sentrel announces at start, the
# application icon and its symbolic form for panels and trays (hicolor), and the AppStream
# metainfo that software centres read. Included by src/app once the `sentrel` target exists.
include(GNUInstallDirs)

set(SENTREL_APP_ID "com.tallowmere.sentrel")
set(SENTREL_DATA_DIR "${PROJECT_SOURCE_DIR}/data")
# Folders made by the install get 0755 whatever the builder's umask (a umask of 0002 would give
# 0775, which Debian's policy refuses in a package).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

configure_file(${SENTREL_DATA_DIR}/${SENTREL_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/data/${SENTREL_APP_ID}.metainfo.xml @ONLY)

install(TARGETS sentrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop entry starts the binary by its full path, so it is written at install time, when
# the prefix is known (`cmake --install --prefix`, or /usr inside the Debian package).
set(SENTREL_DESKTOP_ENTRY ${PROJECT_BINARY_DIR}/data/${SENTREL_APP_ID}.desktop)
install(CODE "
    set(SENTREL_INSTALLED_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/sentrel\")
    configure_file(\"${SENTREL_DATA_DIR}/${SENTREL_APP_ID}.desktop.in\"
                   \"${SENTREL_DESKTOP_ENTRY}\" @ONLY)
")
install(FILES ${SENTREL_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/data/${SENTREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${SENTREL_DATA_DIR}/icons/${SENTREL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${SENTREL_DATA_DIR}/icons/${SENTREL_APP_ID}-symbolic.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
# The tray icon shows its state by its opacity; a tray that shows icons by name (and recolours
# symbolic ones) gets one variant per step of 0.05: com.tallowmere.sentrel-65-symbolic at 0.65.
file(READ ${SENTREL_DATA_DIR}/icons/${SENTREL_APP_ID}-symbolic.svg SENTREL_SYMBOLIC_ICON)
foreach(percent RANGE 5 95 5)
    if(percent LESS 10)
        set(opacity "0.0${percent}")
    else()
        set(opacity "0.${percent}")
    endif()
    string(REPLACE "fill=\"currentColor\"" "fill=\"currentColor\" opacity=\"${opacity}\""
                   variant "${SENTREL_SYMBOLIC_ICON}")
    set(variant_file ${PROJECT_BINARY_DIR}/data/icons/${SENTREL_APP_ID}-${percent}-symbolic.svg)
    file(CONFIGURE OUTPUT ${variant_file} CONTENT "${variant}" @ONLY)
    install(FILES ${variant_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
endforeach()

# The manual page, compressed as Debian's policy wants it (gzip -9n: no name, no time stamp, so
# the same page gives the same bytes).
configure_file(${SENTREL_DATA_DIR}/sentrel.1 ${PROJECT_BINARY_DIR}/data/sentrel.1 @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/data/sentrel.1.gz
                   COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/data/sentrel.1
                   DEPENDS ${PROJECT_BINARY_DIR}/data/sentrel.1 VERBATIM)
add_custom_target(sentrel_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/data/sentrel.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/data/sentrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The GNOME Shell extension that tells Sentrel the focused application in Wayland sessions, in
# both its forms: a script for GNOME Shell 43 and 44, an ES module for 45 and later (the shell
# loads no other kind there). Both are installed side by side under share/sentrel, where
# scripts/install-gnome-extension picks the one for the running shell; the form for the GNOME
# Shell of the system built on goes where GNOME finds it, and `gnome-extensions enable` switches
# it on. Debian 12 has GNOME Shell 43; later releases 45 and up.
set(SENTREL_GNOME_EXTENSION "sentrel-focus@tallowmere.com")
set(SENTREL_EXTENSION_SOURCE ${SENTREL_DATA_DIR}/gnome-shell-extension)
set(SENTREL_EXTENSION_FORMS ${CMAKE_INSTALL_DATADIR}/sentrel/gnome-shell-extension)
set(SENTREL_DEFAULT_SHELL_FORM "45")
if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release SENTREL_OS_ID REGEX "^ID=")
    file(STRINGS /etc/os-release SENTREL_OS_VERSION REGEX "^VERSION_ID=")
    string(REGEX REPLACE "[^0-9]" "" SENTREL_OS_VERSION "${SENTREL_OS_VERSION}")
    if(SENTREL_OS_ID STREQUAL "ID=debian" AND SENTREL_OS_VERSION AND SENTREL_OS_VERSION LESS 13)
        set(SENTREL_DEFAULT_SHELL_FORM "43")
    endif()
endif()
set(SENTREL_GNOME_SHELL_FORM "${SENTREL_DEFAULT_SHELL_FORM}" CACHE STRING
    "The GNOME Shell extension form installed for GNOME to find: 43 (43-44) or 45 (45 and later)")
set(SENTREL_EXTENSION_43 ${SENTREL_EXTENSION_SOURCE}/${SENTREL_GNOME_EXTENSION})
set(SENTREL_EXTENSION_45 ${SENTREL_EXTENSION_SOURCE}/45/${SENTREL_GNOME_EXTENSION})
foreach(form 43 45)
    install(DIRECTORY ${SENTREL_EXTENSION_${form}} DESTINATION ${SENTREL_EXTENSION_FORMS}/${form})
endforeach()
if(NOT DEFINED SENTREL_EXTENSION_${SENTREL_GNOME_SHELL_FORM})
    message(FATAL_ERROR "SENTREL_GNOME_SHELL_FORM must be 43 or 45")
endif()
install(DIRECTORY ${SENTREL_EXTENSION_${SENTREL_GNOME_SHELL_FORM}}/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/${SENTREL_GNOME_EXTENSION})

# The Debian package: /usr, its library dependencies found by dpkg-shlibdeps, with what Debian's
# policy asks of a package: the copyright (DEP-5) and changelog under /usr/share/doc/sentrel, the
# manual page, a maintainer by name, a home page and a long description. `lintian` passes it
# without an error or a warning (tests/e2e/install/check-package.sh).
set(SENTREL_DEBIAN_REVISION "1")
set(SENTREL_DEBIAN_VERSION "${PROJECT_VERSION}-${SENTREL_DEBIAN_REVISION}")
set(SENTREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/sentrel)
configure_file(${SENTREL_DATA_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/data/debian/copyright
               @ONLY)
configure_file(${SENTREL_DATA_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/data/debian/changelog
               @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/data/debian/changelog.Debian.gz
                   COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/data/debian/changelog >
                           ${PROJECT_BINARY_DIR}/data/debian/changelog.Debian.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/data/debian/changelog)
add_custom_target(sentrel_debian_changelog ALL
                  DEPENDS ${PROJECT_BINARY_DIR}/data/debian/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/data/debian/copyright
              ${PROJECT_BINARY_DIR}/data/debian/changelog.Debian.gz
        DESTINATION ${SENTREL_DOC_DIR})
install(FILES ${SENTREL_DATA_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME sentrel)

set(CPACK_PACKAGE_NAME "sentrel")
set(CPACK_PACKAGE_VENDOR "Tallowmere")
set(CPACK_PACKAGE_CONTACT "Sentrel developers <${SENTREL_SUPPORT_ADDRESS}>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sentrel developers <${SENTREL_SUPPORT_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Pauses your media and locks the screen when you walk away")
set(CPACK_PACKAGE_DESCRIPTION
    "Sentrel watches through the camera whether you sit at the computer. When you
walk away it pauses the media that was playing (in the browser, Rhythmbox or
Spotify, through their media controls), locks the screen, and, as you set it
up, saves a screenshot, posts a webhook and runs one of your own Shortcuts.
When you return it resumes exactly the media it paused.
.
It lives in the system tray. The camera's pictures are looked at in memory
only and never leave the computer; an optional face profile lets it tell you
from other people.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SENTREL_HOMEPAGE}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${SENTREL_DEBIAN_REVISION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its SVG plugins at run time (the windows' icon): dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
