# Cross-building for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# scripts/windows_tests.sh builds this way and runs the tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The compilers of the POSIX threads variant: the win32 variant has no std::thread or std::mutex
# in GCC 12.
set(TESSELON_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSELON_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSELON_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSELON_MINGW_PREFIX}-windres)

# Libraries and headers come from the MinGW tree only; programs run at build time (msgfmt, the
# catalogue embedding) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSELON_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs no DLL beside it: libstdc++, libgcc and winpthread linked in (only the
# system's own DLLs are imported), and zlib's static library rather than its import library.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)
