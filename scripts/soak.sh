#!/usr/bin/env bash
# scripts/soak.sh MINUTES: plays attract mode (the bot, in-betweens on) of the
# demo game in a real window under Xvfb for that many minutes and prints one
# summary line: peak and final resident memory, presents per second in the
# first and the last 10 s report, the largest audio/video offset seen (it
# must stay under one tick, 66.7 ms, else the status is 1), the longest
# main-loop call and the longest gap between two calls (a long call is the
# engine's own work, a long gap is time the process did not run), and the
# open files and threads at the end. The full log stays in build/soak.log.
# Needs a built tree (scripts/build.sh); makes the demo game when missing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
minutes=${1:?usage: scripts/soak.sh MINUTES}
log=${SOAK_LOG:-$bf_build/soak.log}

if [ -z "${SOAK_IN_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "soak: xvfb-run is needed" >&2; exit 2; }
    export SOAK_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

demo="$bf_build/demo"
if [ ! -f "$demo/LOGOS.L96" ]; then
    mkdir -p "$demo"
    "$bf_build/tools/make_demo" "$demo" >/dev/null
fi
save=$(mktemp)
trap 'rm -f "$save"' EXIT

SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$bf_build/brinefall" --data "$demo" --save "$save" --demo --verbose \
    >"$log" 2>&1 &
pid=$!
peak=0 rss=0 fds=0 threads=0
end=$((SECONDS + minutes * 60))
while [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null; do
    sleep 5
    [ -r "/proc/$pid/status" ] || break
    peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    fds=$(ls "/proc/$pid/fd" | wc -l)
    threads=$(ls "/proc/$pid/task" | wc -l)
done
alive=0
if kill -0 "$pid" 2>/dev/null; then
    alive=1
    kill -TERM "$pid"
fi
wait "$pid" || true

awk -v peak="$peak" -v rss="$rss" -v fds="$fds" -v threads="$threads" -v alive="$alive" -v minutes="$minutes" '
/^running: / {
    n++
    if (n == 1) first = $4
    last = $4
    for (i = 1; i <= NF; i++) {
        if ($i == "min" || $i == "max") { v = $(i + 1) + 0; if (v < 0) v = -v; if (v > av) av = v }
        if ($i == "largest" && $(i + 1) + 0 >= 66.7) late++
        if ($i == "call" && $(i + 1) + 0 > call) call = $(i + 1) + 0
        if ($i == "gap" && $(i + 1) + 0 > gap) gap = $(i + 1) + 0
    }
}
END {
    status = (alive && n > 0 && av < 66.7) ? "ok" : "FAULT"
    printf "soak %s min: peak %.1f MB, final %.1f MB resident; %s presents/s at the start, %s at the end; " \
           "largest A/V offset %.1f ms (a tick or more in %d of %d 10 s reports); " \
           "longest main-loop call %d ms, longest gap between calls %d ms; " \
           "%d files, %d threads open at the end; %s\n",
           minutes, peak / 1024, rss / 1024, first, last, av, late, n, call, gap, fds, threads, status
    exit status == "ok" ? 0 : 1
}' "$log"
