# What `cmake --install` puts under the prefix, laid out as a Linux desktop program:
#   lib/kelvane/        the programs, kelvane-probe and libescapi.so side by side (RUNPATH $ORIGIN)
#   bin/                launchers that find the rest relative to themselves, so any prefix serves
#   share/kelvane/Pics/ the reticle pictures, linked into each user's Kelvane folder by the launchers
#   share/applications/, share/icons/hicolor/scalable/apps/   the menu entries and their icon
include(GNUInstallDirs)

set(KELVANE_PRIVATE_DIR lib/kelvane)
set(KELVANE_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/kelvane)
cmake_path(RELATIVE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}"
           OUTPUT_VARIABLE KELVANE_BIN_TO_PREFIX)

set(desktop_sources ${PROJECT_SOURCE_DIR}/desktop)
set(desktop_generated ${PROJECT_BINARY_DIR}/desktop)

install(TARGETS kelvane-calibrate kelvane-main kelvane-probe escapi
        RUNTIME DESTINATION ${KELVANE_PRIVATE_DIR}
        LIBRARY DESTINATION ${KELVANE_PRIVATE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/Pics/Polar-Clock.png ${PROJECT_SOURCE_DIR}/Pics/Polar-Clock-Mirror.png
        DESTINATION ${KELVANE_SHARE_DIR}/Pics)

foreach(KELVANE_PROGRAM kelvane-calibrate kelvane-main)
    configure_file(${desktop_sources}/launcher.in ${desktop_generated}/${KELVANE_PROGRAM} @ONLY)
endforeach()
configure_file(${desktop_sources}/probe-launcher.in ${desktop_generated}/kelvane-probe @ONLY)
install(PROGRAMS ${desktop_generated}/kelvane-calibrate ${desktop_generated}/kelvane-main
                 ${desktop_generated}/kelvane-probe
        DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${desktop_sources}/org.kelvane.Kelvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The menu entries name their launcher by its full path, which is known only once the prefix is:
# `cmake --install --prefix` may choose another one than the build was configured with.
set(desktop_applications ${CMAKE_INSTALL_DATADIR}/applications)
install(CODE "
    include(\"${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cmake\")
    kelvane_install_desktop_entry(\"${desktop_sources}/org.kelvane.Calibrate.desktop.in\" \"${desktop_generated}\"
                                  \"${CMAKE_INSTALL_BINDIR}/kelvane-calibrate\" \"${desktop_applications}\")
    kelvane_install_desktop_entry(\"${desktop_sources}/org.kelvane.Main.desktop.in\" \"${desktop_generated}\"
                                  \"${CMAKE_INSTALL_BINDIR}/kelvane-main\" \"${desktop_applications}\")
")
