# Every library comes from a Debian package (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(NICE REQUIRED IMPORTED_TARGET nice)
pkg_check_modules(USRSCTP REQUIRED IMPORTED_TARGET usrsctp)
pkg_check_modules(SRTP2 REQUIRED IMPORTED_TARGET libsrtp2)
pkg_check_modules(X264 REQUIRED IMPORTED_TARGET x264)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
# The decoder loads libavcodec and libavutil when it is first made (native/src/codec/av_bibliothek.hpp):
# the code builds against their headers alone.
add_library(Libav::Koepfe INTERFACE IMPORTED)
set_target_properties(Libav::Koepfe PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${AVCODEC_INCLUDE_DIRS}"
                                               INTERFACE_COMPILE_OPTIONS "${AVCODEC_CFLAGS_OTHER}")
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-xtest xcb-record xcb-xfixes xcb-randr xcb-damage xcb-xinput)
# libyuv (libyuv-dev) ships no pkg-config file.
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
add_library(Libyuv::Libyuv UNKNOWN IMPORTED)
set_target_properties(Libyuv::Libyuv PROPERTIES IMPORTED_LOCATION ${LIBYUV_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES
                                                ${LIBYUV_INCLUDE_DIR})
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
# The Wayland host: the desktop portal over D-Bus (GDBus) and its screen over PipeWire.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
if(TELVARIN_APP)
  # DBus: the file manager's interface shows a received file selected.
  find_package(Qt6 6.4 COMPONENTS Widgets Network Test DBus REQUIRED)
endif()
