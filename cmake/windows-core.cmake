# The Windows build's core: the libraries that need no Qt (the platform layer with its Win32
# backend, the link, the capture engine, dsp/ and measure/), their GoogleTest suites and a
# test publisher. GoogleTest is compiled from Debian's sources with the cross compiler; the
# tests run under Wine through CTest's cross-compiling emulator.
set(VQ_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
if(NOT EXISTS ${VQ_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources not found in ${VQ_GTEST_SOURCE_DIR} (Debian: googletest)")
endif()

# Windows 10 is the oldest system the program is built for; <windows.h> without min/max.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# With a Qt built for Windows (scripts/windows-qt prints its prefix; configure with
# -DVQ_WINDOWS_QT_PREFIX=<prefix>), also the parts with Qt Core that build for Windows as they
# are, and their Windows tests. Qt's tools (moc) are the build machine's own Qt of the same
# version.
set(VQ_WINDOWS_QT_PREFIX "" CACHE PATH "A Qt built for Windows (scripts/windows-qt)")
if(VQ_WINDOWS_QT_PREFIX)
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network PATHS ${VQ_WINDOWS_QT_PREFIX}
               NO_DEFAULT_PATH)
  set(CMAKE_AUTOMOC ON)
  set(CMAKE_AUTORCC ON)
  # libsoxr and libsndfile for Windows (scripts/windows-deps), found through their pkg-config
  # files only, never the build machine's.
  set(VQ_WINDOWS_DEPS_PREFIX "" CACHE PATH "libsoxr and libsndfile built for Windows (scripts/windows-deps)")
  if(VQ_WINDOWS_DEPS_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} ${VQ_WINDOWS_DEPS_PREFIX}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    list(APPEND CMAKE_FIND_ROOT_PATH ${VQ_WINDOWS_DEPS_PREFIX})
  endif()
  # Qt's DLLs use the compiler's runtime DLLs: the programs use the same ones, and both go
  # beside the programs, as an installation has them.
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(COPY ${dll_path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endforeach()
  file(COPY ${VQ_WINDOWS_QT_PREFIX}/bin/Qt6Core.dll DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
else()
  # The C and C++ runtimes are linked in, so a program runs under Wine and on a PC without the
  # compiler's DLLs beside it.
  add_link_options(-static)
endif()

# Every test program runs under Wine in this build tree's own prefix.
set(VQ_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run --prefix ${VQ_WINEPREFIX})

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${VQ_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Not our code: its warnings are not our errors.
foreach(t gtest gtest_main gmock gmock_main)
  if(TARGET ${t})
    target_compile_options(${t} PRIVATE -w)
  endif()
endforeach()

enable_testing()
include(GoogleTest)

# vq_add_test as the Linux tree spells it, for the suites of the Qt-free libraries: every one
# links the Windows test main (its own IPC scope per process). Tests are listed when CTest
# runs them (under Wine), so building needs no Wine. One label, "windows" (the discovery
# script splits lists into properties).
function(vq_add_test name)
  cmake_parse_arguments(T "SERIAL;THREADS;NO_QT" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE vq_win_test_main ${T_LIBS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS windows TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${T_SERIAL})
endfunction()

foreach(dir platform link dsp capture measure)
  add_subdirectory(${dir})
endforeach()
if(TARGET Qt6::Core)
  add_subdirectory(profile)
endif()
# The whole program, with Qt's widgets and libsoxr and libsndfile for Windows: the folders as
# on Linux, each choosing its Windows backend itself.
if(TARGET Qt6::Widgets AND VQ_WINDOWS_DEPS_PREFIX)
  foreach(dir res display quorlin export audio overview view remote app program bridge sim)
    add_subdirectory(${dir})
  endforeach()
  include(cmake/windows-package.cmake)
endif()
if(VQ_BUILD_TESTS)
  add_subdirectory(tests/windows)
  if(TARGET Qt6::Core)
    add_subdirectory(tests/windows/qt)
  endif()
  if(TARGET oscilloscope)
    add_subdirectory(tests/windows/e2e)
  endif()
  # The suites of the Qt-free libraries, as they are.
  foreach(dir dsp capture measure)
    add_subdirectory(tests/${dir} ${PROJECT_BINARY_DIR}/tests/${dir})
  endforeach()
endif()
