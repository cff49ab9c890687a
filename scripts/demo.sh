#!/usr/bin/env bash
# Makes the demo game with build/tools/make_demo into build/demo (the build
# folder is $BF_BUILD_DIR), again whenever the generator changed, and prints
# the folder. The demo folder remembers the checksum of the generator that
# made it; a rebuilt generator that differs makes the game anew (the progress
# file beside the archives is kept).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
demo="$bf_build/demo"
maker=$(cksum < "$bf_build/tools/make_demo")
if [ ! -f "$demo/LOGOS.L96" ] || [ "$(cat "$demo/.made-by" 2>/dev/null)" != "$maker" ]; then
    echo "making the demo game in $demo ..." >&2
    rm -rf "$demo.tmp"
    mkdir -p "$demo.tmp"
    "$bf_build/tools/make_demo" "$demo.tmp" >&2
    if [ -f "$demo/bf_save.ini" ]; then cp "$demo/bf_save.ini" "$demo.tmp/"; fi
    printf '%s\n' "$maker" > "$demo.tmp/.made-by"
    rm -rf "$demo"
    mv "$demo.tmp" "$demo"
fi
echo "$demo"
