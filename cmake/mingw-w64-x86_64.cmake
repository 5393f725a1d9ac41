# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain (posix threads, as
# std::thread and std::mutex need them):
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KALTO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KALTO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALTO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KALTO_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW sysroot only; the build machine's programs
# (ccache, wine) are still found.
set(CMAKE_FIND_ROOT_PATH /usr/${KALTO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine when it is there.
find_program(KALTO_WINE NAMES wine wine64)
if(KALTO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KALTO_WINE})
endif()
