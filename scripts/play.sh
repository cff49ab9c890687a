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
# Your own data (--data DIR among the arguments) plays with your own progress
# file; the demo keeps its progress beside it, away from your pilots.
own_data=0
for a in "$@"; do [ "$a" = "--data" ] && own_data=1; done
if [ "$own_data" -eq 1 ]; then
    game=()
else
    game=(--data "$demo" --level LOGOS --save "$demo/bf_save.ini")
fi
if [ "$own_data" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display (DISPLAY and WAYLAND_DISPLAY are unset): running the demo headless instead" >&2
    exec "$dir/brinefall" "${game[@]}" --headless --verbose "$@"
fi
exec "$dir/brinefall" "${game[@]}" "$@"
