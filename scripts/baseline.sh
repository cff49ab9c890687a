#!/usr/bin/env bash
# Writes what a build shows of the demo game into OUT, so that a change that
# should leave every picture and every run as it was can be checked with
# `diff -r OLD NEW`:
#   traces/    headless runs' standard output (sequence and statistics), with
#              the bot's combat and without the gameplay layer
#   dumps.txt  a checksum of every frame a headless run dumps, with and
#              without combat
#   pictures.txt  a hash of every window picture of paced plays on a fixed
#              clock, in the three HUD looks, without and with in-betweens
#              (bench_pictures)
#
#   baseline.sh OUT    (the build folder is $BF_BUILD_DIR, default build)
set -euo pipefail
out=$(realpath -m "${1:?usage: baseline.sh OUT}")
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
dir=$bf_build
cmake --build "$dir" --target brinefall make_demo bench_pictures >/dev/null
demo=$(bash scripts/demo.sh)
rm -rf "$out"
mkdir -p "$out/traces"
export SDL_VIDEO_DRIVER=${SDL_VIDEO_DRIVER:-offscreen} SDL_AUDIO_DRIVER=${SDL_AUDIO_DRIVER:-dummy}
game=(--data "$demo" --save none --level LOGOS --headless)
"$dir/brinefall" "${game[@]}" > "$out/traces/combat.txt"
"$dir/brinefall" "${game[@]}" --no-combat > "$out/traces/no-combat.txt"
"$dir/brinefall" "${game[@]}" --seed 7 --hud classic > "$out/traces/seed7.txt"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for kind in combat no-combat; do
    extra=()
    [ "$kind" = no-combat ] && extra=(--no-combat)
    mkdir -p "$tmp/$kind"
    "$dir/brinefall" "${game[@]}" "${extra[@]}" --dump-frames "$tmp/$kind" > /dev/null
    (cd "$tmp/$kind" && find . -type f | sort | xargs md5sum) | sed "s|^|$kind |" >> "$out/dumps.txt"
    rm -rf "${tmp:?}/$kind"
done
"$dir/bench/bench_pictures" "$demo" > "$out/pictures.txt"
echo "baseline: $(wc -l < "$out/dumps.txt") frame dumps, $(wc -l < "$out/pictures.txt") window pictures in $out" >&2
