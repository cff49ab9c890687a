# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, for std::thread). Libraries are searched in mingw's own tree (zlib
# comes from libz-mingw-w64-dev) and in the prefix scripts/setup.sh --windows
# builds SDL3 into ($BF_DEPS_ROOT/win64, /opt/brinefall-deps/win64 by default).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_bf_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_bf_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_bf_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_bf_mingw}-windres)
if(DEFINED ENV{BF_DEPS_ROOT})
  set(_bf_win_deps "$ENV{BF_DEPS_ROOT}/win64")
else()
  set(_bf_win_deps /opt/brinefall-deps/win64)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${_bf_mingw} ${_bf_win_deps})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
