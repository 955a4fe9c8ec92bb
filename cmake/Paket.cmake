# Installation (cmake --install) and the Debian package (cpack -G DEB): the program with its C
# library, the desktop entry and icon, the signalling relay with a systemd unit, and an example
# coturn configuration.
include(GNUInstallDirs)
set(telvarin_privat ${CMAKE_INSTALL_LIBDIR}/telvarin)
if(TARGET telvarin AND TARGET quandel)
  set_target_properties(telvarin PROPERTIES INSTALL_RPATH "$ORIGIN/../${telvarin_privat}")
  install(TARGETS telvarin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS quandel LIBRARY DESTINATION ${telvarin_privat})
  install(FILES packaging/org.telvarin.Telvarin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/org.telvarin.Telvarin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
if(TARGET vermittlung)
  install(PROGRAMS $<TARGET_FILE:vermittlung> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME telvarin-vermittlung)
  install(FILES packaging/telvarin-vermittlung.service DESTINATION lib/systemd/system)
  install(FILES packaging/turnserver.conf.example README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvarin)
set(CPACK_PACKAGE_VENDOR Telvarin)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Show one desktop's screen to another and drive it, peer to peer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Telvarin <telvarin@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The shared libraries' packages come from dpkg-shlibdeps; the private C library is found beside.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/ffi)
# The symbols need Symbola beside DejaVu; Qt's German strings and a keyring make the rest German and safe.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-symbola, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, gnome-keyring, coturn")
include(CPack)
