#!/usr/bin/env bash
# Cross-builds Brinefall for 64-bit Windows into build-win/: brinefall.exe,
# the demo generator make_demo.exe and the targets named as arguments (the
# test programs scripts/check-windows.sh runs under wine). The cross tools,
# zlib and SDL3 for Windows come from `scripts/setup.sh --windows` (run here
# when the SDL3 DLL is missing; it needs root).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

if [ ! -f "$bf_deps/win64/bin/SDL3.dll" ] || ! command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    "$bf_root/scripts/setup.sh" --windows
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f "$bf_win_build/build.ninja" ]; then
    bf_configure "$bf_root" "$bf_win_build" "${launcher[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$bf_root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBF_TESTS=ON -DBF_BENCH=OFF \
        -DSTB_INCLUDE_DIR=/usr/include/stb -DZLIB_USE_STATIC_LIBS=ON >/dev/null
fi
targets=(brinefall make_demo "$@")
ninja -C "$bf_win_build" -j "$bf_jobs" "${targets[@]}"
