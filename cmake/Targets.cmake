# Libraries and test binaries take every source file of their folders, so adding a module means
# adding its files, not editing lists.

# telvarin_stapeln(TARGET): the target's files compiled eight at a time (a unity build) while
# TELVARIN_STAPEL is on; each instantiation of the templates they share is made once per batch
# instead of once per file. Off, every file is its own translation unit (what the alone-compile
# stage of scripts/test checks: each file includes what it uses).
function(telvarin_stapeln ziel)
  if(TELVARIN_STAPEL)
    set_target_properties(${ziel} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # GCC takes a batch's files for headers and warns of a type of one (a coroutine's frame) that
    # holds a type without linkage; the batch is one translation unit, where that cannot clash.
    target_compile_options(${ziel} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# telvarin_library(NAME DIR dir [SHARED] LINK libs... [PRIVATE_LINK libs...] [VORKOMPILIERT groups...])
# Sources: DIR/src/**/*.cpp; public headers: DIR/include. No target when the folder has no sources yet.
# LINK passes on to users; PRIVATE_LINK stays inside (a shared library's implementation).
function(telvarin_library name)
  cmake_parse_arguments(ARG "SHARED" "DIR" "LINK;PRIVATE_LINK;VORKOMPILIERT;QUELLEN;OHNE" ${ARGN})
  # QUELLEN: only these files of DIR/src make the library; OHNE: these files are another's.
  list(TRANSFORM ARG_QUELLEN PREPEND ${ARG_DIR}/src/)
  list(TRANSFORM ARG_OHNE PREPEND ${ARG_DIR}/src/)
  if(ARG_QUELLEN)
    set(sources ${ARG_QUELLEN})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/src/*.cpp ${ARG_DIR}/src/*.c)
    if(ARG_OHNE)
      list(REMOVE_ITEM sources ${ARG_OHNE})
    endif()
  endif()
  if(NOT sources)
    return()
  endif()
  # Headers join the target so that Qt's moc finds the classes declared in them.
  if(NOT ARG_QUELLEN)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${ARG_DIR}/include/*.hpp ${ARG_DIR}/src/*.hpp)
    list(APPEND sources ${headers})
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${ARG_DIR}/include PRIVATE ${ARG_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  # A library's files share Asio's, Qt's and the standard library's templates: compiled in batches
  # they took half the compile time.
  telvarin_stapeln(${name})
  # The fuzzers' coverage comes from the libraries they drive; only the fuzz binaries link the
  # libFuzzer driver. Tests and programs stay without it: it cost a third more compile time per file.
  if(TELVARIN_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  telvarin_vorkompilieren(${name} ${ARG_VORKOMPILIERT})
endfunction()

# Precompiled headers: the standard, Asio, GoogleTest and Qt headers most files include are parsed
# once per target instead of once per file (for a small test file they were most of its compile time).
set(telvarin_vorkompiliert_std <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem>
    <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <thread> <utility> <variant> <vector>)
set(telvarin_vorkompiliert_asio <boost/asio/any_io_executor.hpp> <boost/asio/as_tuple.hpp> <boost/asio/awaitable.hpp>
    <boost/asio/co_spawn.hpp> <boost/asio/detached.hpp> <boost/asio/io_context.hpp> <boost/asio/post.hpp>
    <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp> <boost/asio/this_coro.hpp> <boost/asio/use_awaitable.hpp>)
set(telvarin_vorkompiliert_qt <QByteArray> <QDir> <QEvent> <QFile> <QObject> <QPointer> <QString> <QStringList>)
set(telvarin_vorkompiliert_widgets <QApplication> <QHBoxLayout> <QLabel> <QLineEdit> <QPainter> <QPushButton>
    <QToolButton> <QVBoxLayout> <QWidget>)

# telvarin_vorkompilieren(TARGET [ASIO] [GTEST] [QT] [WIDGETS]): the standard headers, and the named groups.
# Making one costs about what two files cost: a target with fewer C++ files goes without.
function(telvarin_vorkompilieren ziel)
  cmake_parse_arguments(ARG "ASIO;GTEST;QT;WIDGETS" "" "" ${ARGN})
  get_target_property(quellen ${ziel} SOURCES)
  list(FILTER quellen INCLUDE REGEX "\\.cpp$")
  list(LENGTH quellen anzahl)
  if(anzahl LESS 8)
    return()
  endif()
  set(kopfdateien ${telvarin_vorkompiliert_std} <fmt/format.h>)
  if(ARG_ASIO)
    list(APPEND kopfdateien ${telvarin_vorkompiliert_asio})
  endif()
  if(ARG_GTEST)
    list(APPEND kopfdateien <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(ARG_QT)
    list(APPEND kopfdateien ${telvarin_vorkompiliert_qt})
  endif()
  if(ARG_WIDGETS)
    list(APPEND kopfdateien ${telvarin_vorkompiliert_widgets})
  endif()
  # C files of a target (generated protocol code) keep no precompiled header; the header's closing
  # bracket is written as $<ANGLE-R> so that it does not close the condition.
  list(TRANSFORM kopfdateien REPLACE ">$" "$<ANGLE-R>")
  list(TRANSFORM kopfdateien PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM kopfdateien APPEND ">")
  target_precompile_headers(${ziel} PRIVATE ${kopfdateien})
  # GCC 12 takes std::string's own copies, inlined into our code, for out-of-bounds accesses and
  # overflows once the library's headers come from a precompiled header (its system-header filter no
  # longer sees them). Clang's checks and the sanitizer build keep watching our own accesses.
  target_compile_options(${ziel} PRIVATE "$<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds;-Wno-stringop-overflow>")
  # Clang stamps a precompiled header with its source's time; a fresh clone's header is newer than
  # the one ccache kept the header from, and clang would refuse it.
  target_compile_options(${ziel} PRIVATE "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
endfunction()

# The layers: app → ffi → core → rtc/native/signal (the relay's share of the core), and basis
# beneath all of them. Each of our libraries may link directly only the ones of ours named here;
# configuring fails on any other, so a module cannot reach past the layer below it.
set(telvarin_schicht_telvarin_basis "")
set(telvarin_schicht_telvarin_rtc telvarin_basis)
set(telvarin_schicht_telvarin_native telvarin_basis)
set(telvarin_schicht_telvarin_signal telvarin_basis)
set(telvarin_schicht_telvarin_core telvarin_basis telvarin_signal telvarin_rtc telvarin_native)
set(telvarin_schicht_quandel telvarin_core)
set(telvarin_schicht_telvarin_kern telvarin_basis quandel)
set(telvarin_schicht_telvarin_ansichten telvarin_kern)
function(telvarin_schichten_pruefen)
  foreach(ziel telvarin_basis telvarin_signal telvarin_rtc telvarin_native telvarin_core quandel telvarin_kern telvarin_ansichten)
    if(NOT TARGET ${ziel})
      continue()
    endif()
    get_target_property(libs ${ziel} LINK_LIBRARIES)
    foreach(lib IN LISTS libs)
      if(lib MATCHES "^(telvarin_|quandel$)" AND NOT lib IN_LIST telvarin_schicht_${ziel})
        message(FATAL_ERROR "${ziel} must not link ${lib}: it may link only (${telvarin_schicht_${ziel}})")
      endif()
    endforeach()
  endforeach()
endfunction()

# telvarin_tests(NAME DIR dir LINK libs... [VORKOMPILIERT groups...]): one GoogleTest binary from
# DIR/*.cpp, each test a CTest case. Its files share GoogleTest's, Asio's and the standard library's
# templates: they are compiled in batches (telvarin_stapeln).
function(telvarin_tests name)
  cmake_parse_arguments(ARG "" "DIR" "LINK;VORKOMPILIERT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  # Libraries whose folders hold no sources yet have no target: leave them out.
  set(libs)
  foreach(lib IN LISTS ARG_LINK)
    if(TARGET ${lib} OR lib MATCHES "::")
      list(APPEND libs ${lib})
    endif()
  endforeach()
  add_executable(${name} ${sources})
  # Tests may reach their library's internal modules (<area>/src) as well as its public headers.
  string(REGEX REPLACE "^test_" "" area ${name})
  target_include_directories(${name} PRIVATE ${ARG_DIR} ${CMAKE_SOURCE_DIR}/tests/support)
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${area}/src)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/${area}/src)
  endif()
  target_link_libraries(${name} PRIVATE ${libs} telvarin_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  telvarin_vorkompilieren(${name} GTEST ${ARG_VORKOMPILIERT})
  telvarin_stapeln(${name})
  # Test code itself is not optimised in any build (the libraries under test keep their level, the
  # sanitizer build's -O1 too): with clang the test binaries took 831 s of CPU at -O0, 1,073 s at -O1.
  target_compile_options(${name} PRIVATE -O0)
  # A test of the tools runs whole sessions (two processes, their X servers, a relay), but mostly
  # waits on them: run one after another they used a third of a core (96 s of CPU in 306 s). Each
  # takes one of ctest's slots like any other test, and must hold up on a busy machine.
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${area} ENVIRONMENT "TELVARIN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
