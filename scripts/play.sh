#!/usr/bin/env bash
# Sets everything up, builds, makes the demo game (once) and plays it from
# LOGOS in a window. Arguments go to brinefall. Without a display the demo
# runs headless instead and prints its segments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
dir=${BF_BUILD_DIR:-build}
demo="$dir/demo"
if [ ! -f "$demo/LOGOS.L96" ]; then
    echo "making the demo game in $demo ..." >&2
    rm -rf "$demo.tmp"
    mkdir -p "$demo.tmp"
    "$dir/tools/make_demo" "$demo.tmp" >&2
    rm -rf "$demo"
    mv "$demo.tmp" "$demo"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display (DISPLAY and WAYLAND_DISPLAY are unset): running the demo headless instead" >&2
    exec "$dir/brinefall" --data "$demo" --level LOGOS --headless --verbose "$@"
fi
exec "$dir/brinefall" --data "$demo" --level LOGOS "$@"
