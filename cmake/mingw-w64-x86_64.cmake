# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread
# model, so that std::thread and std::mutex exist), run under Wine:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         [-DQUORVANE_QT_MINGW_PREFIX=<prefix printed by scripts/build-qt-mingw>]
# Without a Qt prefix only the core, quorvane-lookup and the core's tests are
# built (Debian has no Qt for MinGW); with one, the window quorvane.exe and
# its Qt tests too. scripts/ci-windows builds and runs them all.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVANE_MINGW_TRIPLET}-windres)

# Libraries and headers from the MinGW tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static Qt built for MinGW (scripts/build-qt-mingw), taken from the
# cache variable or the environment. It is searched as a second root, since
# packages are looked for under the roots only; its moc and rcc are host
# programs and found through its own CMake files.
if(NOT QUORVANE_QT_MINGW_PREFIX AND DEFINED ENV{QUORVANE_QT_MINGW_PREFIX})
  set(QUORVANE_QT_MINGW_PREFIX "$ENV{QUORVANE_QT_MINGW_PREFIX}")
endif()
if(QUORVANE_QT_MINGW_PREFIX)
  set(QUORVANE_QT_MINGW_PREFIX "${QUORVANE_QT_MINGW_PREFIX}" CACHE PATH "Static Qt 5 built for MinGW-w64")
  list(APPEND CMAKE_FIND_ROOT_PATH "${QUORVANE_QT_MINGW_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${QUORVANE_QT_MINGW_PREFIX}")
endif()

# One .exe that needs none of the compiler's DLLs next to it: Qt's -static
# covers Qt only; libstdc++, libgcc and winpthread become static here.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and add_test run the .exe files through Wine, quietly, in a Wine
# prefix of the build folder's own, without offering to install Mono or
# Gecko (which would want a display).
find_program(QUORVANE_WINE NAMES wine wine64)
if(QUORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
      ${QUORVANE_WINE})
endif()
