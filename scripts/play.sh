#!/usr/bin/env bash
# Sets everything up, builds, makes the demo game (again whenever the
# generator changed) and opens its launcher in a window. Arguments go to
# brinefall. Without a display the demo runs headless from LOGOS instead and
# prints its segments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
dir=${BF_BUILD_DIR:-build}
demo="$dir/demo"
# The demo folder remembers the checksum of the generator that made it; a
# rebuilt generator that differs makes the game anew (the progress file
# beside the archives is kept).
maker=$(cksum < "$dir/tools/make_demo")
if [ ! -f "$demo/LOGOS.L96" ] || [ "$(cat "$demo/.made-by" 2>/dev/null)" != "$maker" ]; then
    echo "making the demo game in $demo ..." >&2
    rm -rf "$demo.tmp"
    mkdir -p "$demo.tmp"
    "$dir/tools/make_demo" "$demo.tmp" >&2
    if [ -f "$demo/bf_save.ini" ]; then cp "$demo/bf_save.ini" "$demo.tmp/"; fi
    printf '%s\n' "$maker" > "$demo.tmp/.made-by"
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
    game=(--data "$demo" --save "$demo/bf_save.ini")
fi
if [ "$own_data" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display (DISPLAY and WAYLAND_DISPLAY are unset): running the demo headless instead" >&2
    exec "$dir/brinefall" "${game[@]}" --level LOGOS --headless --verbose "$@"
fi
exec "$dir/brinefall" "${game[@]}" "$@"
