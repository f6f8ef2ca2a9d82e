# Cross-build for 32-bit Windows with Debian's mingw-w64 toolchain.
#
# The posix thread model: GCC 12's win32 model has no std::mutex or
# std::thread, and both models implement thread_local through emutls, so the
# win32 one buys nothing. winpthreads is linked statically like the rest.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A console executable that always loads at its preferred base 0x400000, so
# the addresses in its reports match its line table. The project's own
# options (CMakeLists.txt) add the frame pointers and the static link.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--subsystem,console -Wl,--disable-dynamicbase -Wl,--disable-reloc-section")

# Test programs run under wine in a prefix of their own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
