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

# Qt for mingw-w64, static (Debian ships none): `.ci/install-packages --extras`
# unpacks it into /opt/qt6-mingw, packaging/windows/build-qt-mingw builds it.
# Its moc, uic, rcc and lrelease are the build machine's, of the same version.
if(NOT QT_MINGW_PREFIX)
    if(DEFINED ENV{QT_MINGW_PREFIX})
        set(QT_MINGW_PREFIX $ENV{QT_MINGW_PREFIX})
    else()
        set(QT_MINGW_PREFIX /opt/qt6-mingw)
    endif()
endif()
set(QT_MINGW_PREFIX ${QT_MINGW_PREFIX} CACHE PATH "Qt 6 built for mingw-w64 (static)")
list(APPEND CMAKE_PREFIX_PATH ${QT_MINGW_PREFIX})
set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt, whose tools build for the target")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The build machine's Qt CMake packages")

# Headers, libraries and packages of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KDM_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A release at -O2, as Debian builds: at -O3 g++ 12 warns falsely inside
# std::string's operator+ (-Wrestrict, GCC bug 105651).
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a release build")
# Programs without their symbol tables: a static Qt program is half symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-s" CACHE STRING "Link flags of a release build")

# The compiler's runtime (libgcc, libstdc++, winpthread, libssp) linked into
# each program: an .exe needs no DLL beyond the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# ctest and gtest_discover_tests run each .exe under wine, in a wine prefix of
# the build tree's own (made on first use), so that nobody's ~/.wine is touched.
# No Mono or Gecko is offered for it: console programs need neither.
find_program(KDM_WINE NAMES wine wine64 wine-stable NO_CMAKE_FIND_ROOT_PATH)
set(KDM_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
if(KDM_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env
        "WINEPREFIX=${KDM_WINE_PREFIX}"
        "WINEDEBUG=-all"
        "WINEDLLOVERRIDES=mscoree,mshtml="
        ${KDM_WINE})
else()
    message(WARNING "wine not found: the Windows programs build, but the tests cannot run here")
endif()
