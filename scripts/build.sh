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
cd "$(dirname "$0")/.."
dir=${BF_BUILD_DIR:-build}
if [ "${1:-}" = --play ]; then
    shift
    fresh=()
    [ -f "$dir/CMakeCache.txt" ] || fresh=(-DBF_TESTS=OFF -DBF_BENCH=OFF)
    cmake -S . -B "$dir" -G Ninja "${fresh[@]}" "$@" >/dev/null
    cmake --build "$dir" --target brinefall make_demo
else
    cmake -S . -B "$dir" -G Ninja -DBF_TESTS=ON -DBF_BENCH=ON "$@" >/dev/null
    cmake --build "$dir"
fi
