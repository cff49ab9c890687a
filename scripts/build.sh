#!/usr/bin/env bash
# Configures and builds into build/ (or $BF_BUILD_DIR); extra arguments go to
# the CMake configure step, e.g. -DBF_SANITIZE=ON.
#
#   build.sh [cmake args]         everything: the engine, tools, tests and benchmarks
#   build.sh --play [cmake args]  only what plays: brinefall, make_demo and the
#                                 interpolation program; a build folder made this
#                                 way leaves the tests and benchmarks out (their
#                                 libraries come only with setup.sh --test)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
if [ "${1:-}" = --play ]; then
    shift
    fresh=()
    [ -f "$bf_build/CMakeCache.txt" ] || fresh=(-DBF_TESTS=OFF -DBF_BENCH=OFF)
    bf_configure . "$bf_build" "${fresh[@]}" "$@" >/dev/null
    cmake --build "$bf_build" --target brinefall make_demo
else
    bf_configure . "$bf_build" -DBF_TESTS=ON -DBF_BENCH=ON "$@" >/dev/null
    cmake --build "$bf_build"
fi
