# The Debian package holds exactly what `cmake --install` puts under /usr. Built with
#   cpack --config <build dir>/CPackConfig.cmake -B <output dir>
include(${CMAKE_CURRENT_LIST_DIR}/Install.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "Kelvane developers")
set(CPACK_PACKAGE_CONTACT "Kelvane developers <dev@kelvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "polar alignment of a telescope mount with a webcam")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvane shows a webcam's live picture with a polar-clock reticle laid over it, the clock face \
of a polar scope's eyepiece, for polar-aligning an equatorial telescope mount. Kelvane Calibrate \
fits the reticle to the camera's view once and records star trails that show where the sky turns; \
Kelvane Main shows the live picture with the fitted reticle while the mount is adjusted.")
set(CPACK_STRIP_FILES ON)
# The menu entries name their launchers by full path: the install must see /usr as its prefix, with
# the package's staging folder in DESTDIR, not a prefix inside the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs and libescapi.so link come from dpkg-shlibdeps; GStreamer's plugins
# are loaded by name at run time, so no linker record shows them: v4l2src and the JPEG decoder are
# in -good, the converters and appsink in -base.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
# The star index lets Kelvane know the sky from one frame; without it the pole is found from the
# sky's turning alone, so a user may leave it out.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme, astrometry-data-tycho2-10-19")

include(CPack)
