# Installation (cmake --install) and the Debian packages (cpack -G DEB), one per component:
#   telvarin               the desktop program with its C library, desktop entry, icon and manual
#   telvarin-vermittlung   the signalling relay with its systemd unit, its settings in
#                          /etc/default and an example coturn configuration
include(GNUInstallDirs)
# The C library is the program's own: a private folder beside the architecture's libraries, which
# the dynamic loader's cache never lists (no ldconfig call in the package).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(telvarin_privat lib/${CMAKE_LIBRARY_ARCHITECTURE}/telvarin)
else()
  set(telvarin_privat lib/telvarin)
endif()

# Manual pages and the changelog go in compressed, as Debian keeps them.
set(telvarin_paketdateien ${CMAKE_BINARY_DIR}/paket)
file(MAKE_DIRECTORY ${telvarin_paketdateien})
configure_file(packaging/changelog.in ${telvarin_paketdateien}/changelog @ONLY)
foreach(datei telvarin.1 telvarin-vermittlung.1 changelog)
  if(datei STREQUAL changelog)
    set(quelle ${telvarin_paketdateien}/changelog)
  else()
    set(quelle ${CMAKE_SOURCE_DIR}/packaging/${datei})
  endif()
  execute_process(COMMAND gzip -9nc INPUT_FILE ${quelle} OUTPUT_FILE ${telvarin_paketdateien}/${datei}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Every package carries its copyright and changelog under its own (lower-case) name.
function(telvarin_paketdoku komponente paket)
  install(FILES packaging/copyright ${telvarin_paketdateien}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${paket} COMPONENT ${komponente})
endfunction()

if(TARGET telvarin AND TARGET quandel)
  set_target_properties(telvarin PROPERTIES INSTALL_RPATH "$ORIGIN/../${telvarin_privat}")
  install(TARGETS telvarin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT telvarin)
  install(TARGETS quandel LIBRARY DESTINATION ${telvarin_privat} COMPONENT telvarin NAMELINK_SKIP)
  install(FILES packaging/org.telvarin.Telvarin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT telvarin)
  install(FILES packaging/org.telvarin.Telvarin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT telvarin)
  install(FILES ${telvarin_paketdateien}/telvarin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT telvarin)
  telvarin_paketdoku(telvarin telvarin)
endif()
if(TARGET vermittlung)
  # The build keeps the relay's short name; installed it is telvarin-vermittlung. A renamed
  # program is no install(TARGETS), so the stripping a package asks for is done here.
  install(PROGRAMS $<TARGET_FILE:vermittlung> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME telvarin-vermittlung
          COMPONENT vermittlung)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/telvarin-vermittlung\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT vermittlung)
  # Installed under /usr (the package), the unit goes to /lib/systemd/system and the settings to
  # /etc/default, as Debian 12 keeps them; under any other prefix both stay below it (systemd also
  # reads /usr/local/lib/systemd/system). The folders are chosen when the install runs.
  install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(telvarin_ausserhalb ..)
  else()
    set(telvarin_ausserhalb .)
  endif()" COMPONENT vermittlung)
  install(FILES packaging/telvarin-vermittlung.service DESTINATION "\${telvarin_ausserhalb}/lib/systemd/system"
          COMPONENT vermittlung)
  install(FILES packaging/telvarin-vermittlung.default DESTINATION "\${telvarin_ausserhalb}/etc/default"
          RENAME telvarin-vermittlung COMPONENT vermittlung)
  install(FILES packaging/turnserver.conf.example DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/telvarin-vermittlung/examples
          RENAME turnserver.conf COMPONENT vermittlung)
  install(FILES ${telvarin_paketdateien}/telvarin-vermittlung.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT vermittlung)
  telvarin_paketdoku(vermittlung telvarin-vermittlung)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvarin)
set(CPACK_PACKAGE_VENDOR Telvarin)
set(CPACK_PACKAGE_CONTACT "Telvarin <telvarin@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL telvarin vermittlung)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Telvarin <telvarin@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The shared libraries' packages come from dpkg-shlibdeps; the private C library is found beside.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/ffi)

set(CPACK_DEBIAN_TELVARIN_PACKAGE_NAME telvarin)
set(CPACK_DEBIAN_TELVARIN_PACKAGE_SECTION net)
set(CPACK_COMPONENT_TELVARIN_DESCRIPTION "show one desktop's screen to another and drive it, peer to peer
Telvarin shows one desktop's screen to another and lets the second drive it.
The sharing side waits under a nine-digit device number; the other side enters
that number and the host's password and, once admitted, sees the host's screen
live and works it with mouse and keyboard. Text, the clipboard and files travel
both ways. Admission never sends the password (SPAKE2 bound to the DTLS
fingerprints); the media path is WebRTC with STUN and TURN.")
# The symbols need Symbola beside DejaVu; Qt's German strings and a keyring make the rest German
# and keep the TURN password safe. The decoder loads libavcodec and libavutil itself, so
# dpkg-shlibdeps does not see them: their packages for the major versions built against.
string(REGEX MATCH "^[0-9]+" avcodec_major "${AVCODEC_libavcodec_VERSION}")
string(REGEX MATCH "^[0-9]+" avutil_major "${AVCODEC_libavutil_VERSION}")
set(CPACK_DEBIAN_TELVARIN_PACKAGE_DEPENDS
    "fonts-symbola, fonts-dejavu-core, libavcodec${avcodec_major} | libavcodec-extra${avcodec_major}, libavutil${avutil_major}")
# A GNOME host asks through the desktop portal (any desktop's portal back-end satisfies it where one is
# installed); the window needs Qt's Wayland platform to open as a Wayland client.
set(CPACK_DEBIAN_TELVARIN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, gnome-keyring, qt6-wayland, xdg-desktop-portal, xdg-desktop-portal-gnome | xdg-desktop-portal-backend")

set(CPACK_DEBIAN_VERMITTLUNG_PACKAGE_NAME telvarin-vermittlung)
set(CPACK_DEBIAN_VERMITTLUNG_PACKAGE_SECTION net)
set(CPACK_COMPONENT_VERMITTLUNG_DESCRIPTION "signalling relay for Telvarin desktops
The WebSocket (TLS) relay through which Telvarin desktops find each other: it
passes their signalling messages between registered device numbers. It comes
with a hardened systemd unit (not enabled until its certificate is set in
/etc/default/telvarin-vermittlung) and an example configuration for coturn,
the TURN server the desktops use behind NATs.")
set(CPACK_DEBIAN_VERMITTLUNG_PACKAGE_RECOMMENDS coturn)
set(CPACK_DEBIAN_VERMITTLUNG_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/vermittlung/conffiles ${CMAKE_SOURCE_DIR}/packaging/vermittlung/postinst
    ${CMAKE_SOURCE_DIR}/packaging/vermittlung/prerm ${CMAKE_SOURCE_DIR}/packaging/vermittlung/postrm)
include(CPack)
