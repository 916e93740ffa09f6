# 64-bit Windows programs built on Debian with mingw-w64 (the POSIX-threads
# compilers of g++-mingw-w64-x86-64-posix) and run here under wine.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...   (or: cmake --preset windows)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KDM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KDM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KDM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KDM_MINGW_TRIPLET}-windres)

# Headers, libraries and packages of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KDM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthread, libssp) linked into
# each program: an .exe needs no DLL beyond the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# ctest and gtest_discover_tests run each .exe under wine, in a wine prefix of
# the build tree's own (made on first use), so that nobody's ~/.wine is touched.
# No Mono or Gecko is offered for it: console programs need neither.
find_program(KDM_WINE NAMES wine wine64 wine-stable NO_CMAKE_FIND_ROOT_PATH)
if(KDM_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env
        "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix"
        "WINEDEBUG=-all"
        "WINEDLLOVERRIDES=mscoree,mshtml="
        ${KDM_WINE})
else()
    message(WARNING "wine not found: the Windows programs build, but the tests cannot run here")
endif()
