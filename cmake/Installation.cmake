# What `cmake --install` puts on a Linux desktop, and the Debian package made of it (cpack -G DEB):
# the binary, its desktop entry under the application id that Sentrel announces at start, the
# application icon and its symbolic form for panels and trays (hicolor), and the AppStream
# metainfo that software centres read. Included by src/app once the `sentrel` target exists.
include(GNUInstallDirs)

set(SENTREL_APP_ID "com.tallowmere.sentrel")
set(SENTREL_DATA_DIR "${PROJECT_SOURCE_DIR}/data")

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

# The GNOME Shell extension that tells Sentrel the focused application in Wayland sessions;
# GNOME finds it there, and `gnome-extensions enable` switches it on.
install(FILES ${SENTREL_DATA_DIR}/gnome-shell-extension/sentrel-focus@tallowmere.com/metadata.json
              ${SENTREL_DATA_DIR}/gnome-shell-extension/sentrel-focus@tallowmere.com/extension.js
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/sentrel-focus@tallowmere.com)

# The Debian package: /usr, its library dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME "sentrel")
set(CPACK_PACKAGE_VENDOR "Tallowmere")
set(CPACK_PACKAGE_CONTACT "${SENTREL_SUPPORT_ADDRESS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Pauses your media and locks the screen when you walk away")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
