# Cross build of zorbe-mp3.exe for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#   cmake --build build/windows --target zorbe-mp3
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZORBE_MINGW_TRIPLE i686-w64-mingw32)
# The program starts no threads, so the win32 thread model serves and needs no winpthread;
# the posix variant or the unsuffixed driver are taken where only they are installed.
find_program(CMAKE_CXX_COMPILER NAMES ${ZORBE_MINGW_TRIPLE}-g++-win32 ${ZORBE_MINGW_TRIPLE}-g++-posix
             ${ZORBE_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZORBE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORBE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# SSE2 arithmetic instead of the x87 stack: every double is rounded as a double, as on
# x86-64, so the spectrum analysis gives the same levels, and the movies the same bytes.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
