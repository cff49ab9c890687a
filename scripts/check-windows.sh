#!/usr/bin/env bash
# Cross-builds the Windows program and its test programs
# (scripts/build-windows.sh), runs the test programs under wine64 with SDL's
# dummy drivers and checks the program against the Linux build in build/:
# headless runs from LOGOS to "chain: SUCCESS", the demo, combat, the
# progress file, and the frames of a level with combat must be the same.
# The demo data comes from the Linux make_demo; make_demo.exe's own output is
# compared too and its differences are reported.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
bash scripts/setup.sh
bash scripts/build-windows.sh test_programs
lin=$bf_build
[ -f "$lin/build.ninja" ] || bf_configure . "$lin" >/dev/null
ninja -C "$lin" -j "$bf_jobs" brinefall make_demo >/dev/null

win=$bf_win_build
sdl_dll=$bf_deps/win64/bin/SDL3.dll
cp -f "$sdl_dll" "$win/"
cp -f "$sdl_dll" "$win/tests/"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-brinefall} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy
[ -d "$WINEPREFIX" ] || "$wine" wineboot -i >/dev/null 2>&1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
t0=$(date +%s)
fail=0
report() { echo "check-windows: $*"; }

# The test programs of the Windows build (those that need no window), run
# where CTest runs them, without the tests tests/CMakeLists.txt leaves out
# there. No ffmpeg.exe is set up for wine: the tests that need it skip, also
# where CI=true asks a missing tool to fail.
filter=$(cat "$win/tests/windows.filter")
for t in "$win"/tests/test_*.exe; do
    name=$(basename "$t" .exe)
    if (cd "$win/tests" && env -u CI "$wine" "$t" --gtest_brief=1 --gtest_filter="$filter" >"$work/$name.log" 2>&1); then
        passed=$(tr -d '\r' <"$work/$name.log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p')
        skipped=$(tr -d '\r' <"$work/$name.log" | sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?[.,].*/\1/p')
        report "$name.exe: ${passed:-0} passed, ${skipped:-0} skipped"
    else
        report "$name.exe: FAILED"
        tr -d '\r' <"$work/$name.log" | grep -A8 'Failure\|FAILED' | head -40 || true
        fail=1
    fi
done

"$lin/tools/make_demo" "$work/demo" >/dev/null
"$wine" "$win/tools/make_demo.exe" "$work/demo-win" >/dev/null
(cd "$work/demo" && find . -type f | sort | xargs sha256sum) >"$work/demo.sha"
(cd "$work/demo-win" && find . -type f | sort | xargs sha256sum) >"$work/demo-win.sha"
if diff -q "$work/demo.sha" "$work/demo-win.sha" >/dev/null; then
    report "make_demo.exe writes the same files"
else
    report "make_demo.exe differs in: $(diff "$work/demo.sha" "$work/demo-win.sha" | awk '/^>/ { print $3 }' | tr '\n' ' ')"
fi

# Output with line ends and times made comparable.
norm() { tr -d '\r' | sed -E "s#$1#OUT#g; s/[0-9]+(\.[0-9]+)? ?(ms|us|s)\b/T/g; s/[0-9.]+ ticks\/s/T/g"; }
# run NAME ARGS...: the same run with both programs; stdout and stderr compared.
run() {
    local name=$1
    shift
    mkdir -p "$work/l/$name" "$work/w/$name"
    (cd "$work/l/$name" && "$bf_root/$lin/brinefall" --data "$work/demo" "${@//@OUT@/$work/l/$name}" >out 2>err || echo "status $?" >>out)
    (cd "$work/w/$name" && "$wine" "$win/brinefall.exe" --data "$work/demo" "${@//@OUT@/$work/w/$name}" >out 2>err || echo "status $?" >>out)
    local same=1 f
    for f in out err; do
        norm "$work/l/$name" <"$work/l/$name/$f" >"$work/l/$name/$f.n"
        norm "$work/w/$name" <"$work/w/$name/$f" >"$work/w/$name/$f.n"
        cmp -s "$work/l/$name/$f.n" "$work/w/$name/$f.n" || same=0
    done
    if [ -f "$work/l/$name/save.ini" ] && ! cmp -s <(tr -d '\r' <"$work/l/$name/save.ini") <(tr -d '\r' <"$work/w/$name/save.ini" 2>/dev/null); then
        same=0
    fi
    if [ -d "$work/l/$name/frames" ]; then
        (cd "$work/l/$name/frames" && sha256sum -- *) >"$work/l/$name/frames.sha"
        (cd "$work/w/$name/frames" && sha256sum -- *) >"$work/w/$name/frames.sha" 2>/dev/null || true
        cmp -s "$work/l/$name/frames.sha" "$work/w/$name/frames.sha" || same=0
    fi
    if [ "$same" -eq 1 ]; then
        report "$name: same as Linux ($(grep -m1 -o 'chain: SUCCESS' "$work/w/$name/err" || echo "no SUCCESS line"))"
    else
        report "$name: DIFFERS from Linux"
        diff "$work/l/$name/out.n" "$work/w/$name/out.n" | head -5 || true
        fail=1
    fi
}

run logos --level LOGOS --headless --verbose --save none
run demo2 --demo --headless --demo-loops 2 --verbose --combat-log --save none
run l1hard --level LEVEL01 --headless --combat-log --seed 7 --difficulty 2 --verbose --save none
run introb --level INTROB --headless --seed 3 --hub-between-levels --verbose --save none
run keys --level LEVEL01 --headless --keys 'F5@300,F2@600,SKIP@40,ESC@900' --verbose --combat-log --save none
run save1 --level LEVEL01 --headless --save @OUT@/save.ini --pilot Ann --stop-level LEVEL02
mkdir -p "$work/l/fl1/frames" "$work/w/fl1/frames"
run fl1 --level LEVEL01 --headless --save none --dump-frames @OUT@/frames
mkdir -p "$work/l/fhub/frames" "$work/w/fhub/frames"
run fhub --level LEVEL00 --headless --save none --count 500 --look-script '0,0;300,10;900,-30;2000,0' --dump-frames @OUT@/frames

report "took $(( $(date +%s) - t0 )) s after the builds"
if [ "$fail" -ne 0 ]; then
    report "FAILED"
    exit 1
fi
report "OK"
