#!/usr/bin/env bash
# Configures and builds into build/ (or $BF_BUILD_DIR); extra arguments go to
# the CMake configure step, e.g. -DBF_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BF_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
