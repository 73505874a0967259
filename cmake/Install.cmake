# Installation and the Debian package. `cmake --install build` puts the game and the server in
# bin/, the resource tree in share/duel (the game finds it relative to its bin/, or through the
# prefix it was built for), and a desktop entry with its icon where desktops look for them.
# `cpack --config build/CPackConfig.cmake` makes the .deb.
include(GNUInstallDirs)

install(TARGETS duel duel_server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${DUEL_RES_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/duel)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/desktop/duel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${DUEL_RES_DIR}/art-built/title-emblem.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME duel.png)

set(CPACK_PACKAGE_NAME duel)
set(CPACK_PACKAGE_VENDOR "duel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A two-player spell duel in simultaneous turns")
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "duel developers <duel@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The shared libraries the programs link (SDL2 and its image, font and mixer libraries,
# SQLite, OpenSSL, libsodium), found by dpkg-shlibdeps; the fonts are read at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
include(CPack)
