# The Debian package of the daemon (`cpack -G DEB` in a release build):
# the install rules' program, manual page and documentation under /usr, and
# the files the system reads where it reads them (dist/deb/package.cmake):
# the unit, the sysusers and tmpfiles snippets, the logrotate file and the
# configuration, a conffile. Its dependencies are worked out from the
# program's libraries by dpkg-shlibdeps; the image reader plugins Qt loads
# at run time are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duvadad)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quarnel developers <developers@quarnel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "thumbnail daemon for a version-control server")
# The synopsis is the summary above; this is the extended description, each
# line indented by CPack, an empty line a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "duvadad runs beside the server as an ordinary client: it follows the
submitted changes through a per-workspace counter, renders a small PNG
preview of every image file that lacks one, in worker processes within a
memory budget, and stores it on the server as a file attribute.

The package holds the program, its systemd unit with its own user, the
log rotation and an example configuration in /etc/duvadad.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The framework's image reader plugins, which no library names; the fonts
# SVG text falls back to (Latin, Greek, Cyrillic), and the metric-compatible
# fonts fontconfig gives poppler for a PDF's standard fonts that are not
# embedded; bubblewrap, which runs each converter in its sandbox.
# librsvg and cairo come from the libraries' own dependencies.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, fonts-dejavu-core, fonts-urw-base35, bubblewrap")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "logrotate")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "imagemagick, ffmpegthumbnailer, ghostscript")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/deb/conffiles ${PROJECT_SOURCE_DIR}/dist/deb/postinst
    ${PROJECT_SOURCE_DIR}/dist/deb/prerm ${PROJECT_SOURCE_DIR}/dist/deb/postrm)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
configure_file(${PROJECT_SOURCE_DIR}/dist/deb/package.cmake.in
               ${PROJECT_BINARY_DIR}/dist/package.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${PROJECT_BINARY_DIR}/dist/package.cmake)
include(CPack)
