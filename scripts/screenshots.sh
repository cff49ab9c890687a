#!/usr/bin/env bash
# Makes the README's pictures from the demo game: the launcher, a level with
# the classic HUD, and the packs page (F8 in the launcher), each the program's
# window in a virtual display (Xvfb), cut to the window and kept small (480
# pixels wide, 128 colours). Needs the build's brinefall and make_demo, Xvfb,
# xdotool and ffmpeg (scripts/setup.sh --test installs them).
#
#   bash scripts/screenshots.sh [OUTDIR]     default: assets/screenshots
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
out=${1:-assets/screenshots}
prog=$bf_build/brinefall
[ -x "$prog" ] && [ -x "$bf_build/tools/make_demo" ] || { echo "screenshots: build first (scripts/build.sh)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid=
game_pid=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
display=90
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display" HOME="$work/home" XDG_DATA_HOME="$work/home/share" SDL_AUDIO_DRIVER=dummy
mkdir -p "$HOME"
sleep 1
"$bf_build/tools/make_demo" "$work/demo" >/dev/null

# start ARGS...: runs the program in the background and waits for its window.
start() {
    "$prog" "$@" >"$work/run.log" 2>&1 &
    game_pid=$!
    for _ in $(seq 50); do
        win=$(xdotool search --name '^Brinefall' 2>/dev/null | head -1 || true)
        [ -n "$win" ] && return 0
        sleep 0.2
    done
    echo "screenshots: no window for $*" >&2
    cat "$work/run.log" >&2
    exit 1
}
# stop: ends the program (the picture is all that was wanted).
stop() {
    kill -KILL "$game_pid" 2>/dev/null || true
    wait "$game_pid" 2>/dev/null || true
    game_pid=
}
# grab NAME: the window's picture, small, as OUTDIR/NAME.png.
grab() {
    eval "$(xdotool getwindowgeometry --shell "$win")"
    ffmpeg -loglevel error -y -f x11grab -video_size "${WIDTH}x${HEIGHT}" -grab_x "$X" -grab_y "$Y" -i "$DISPLAY" \
        -frames:v 1 "$work/full.png"
    ffmpeg -loglevel error -y -i "$work/full.png" \
        -vf "scale=480:-2:flags=area,split[a][b];[a]palettegen=max_colors=128[p];[b][p]paletteuse=dither=none" \
        "$out/$1.png"
    echo "screenshots: $out/$1.png"
}

start --data "$work/demo" --scale 2
sleep 3
grab launcher
xdotool windowfocus "$win" key F8
sleep 2
grab packs
stop

start --data "$work/demo" --level LEVEL01 --from-seg 1 --scale 2 --save none --hud classic --god
sleep 4
grab level
stop
