#!/usr/bin/env bash
# Sets up and builds only what plays (brinefall, the demo generator and the
# interpolation program), makes the demo game (again whenever the generator
# changed) and opens its launcher in a window. Arguments go to
# brinefall. Without a display the demo runs headless from LOGOS instead and
# prints its segments.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
bash scripts/setup.sh --play
bash scripts/build.sh --play
demo=$(bash scripts/demo.sh)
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
    exec "$bf_build/brinefall" "${game[@]}" --level LOGOS --headless --verbose "$@"
fi
exec "$bf_build/brinefall" "${game[@]}" "$@"
