#!/usr/bin/env bash
# Mutation spot-check: puts one small plausible bug at a time into a copy of
# the tree, builds the one test program that should see it and runs it. A
# bug that the program still passes "survived": the tests of that rule miss it.
#
# usage: scripts/mutate.sh [list] [name...]
#   list   mutations, one a line (default scripts/mutations.txt, which
#          describes the format); names pick some of them (default all)
# Environment: BF_MUTATE_DIR scratch folder (default build-mutate), BF_JOBS
# build jobs (default 2), BF_MUTATE_TIMEOUT seconds per test run (default 900).
#
# The copy holds the tracked files as they are in the working tree, so tests
# not yet committed take part. Each test program is built and run on the
# unchanged copy first; a failure there stops the script. Exit status: 0 when
# every mutation was caught, 1 when one survived, could not be applied or did
# not build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
list=${1:-$bf_root/scripts/mutations.txt}
shift $(($# > 0 ? 1 : 0))
work=${BF_MUTATE_DIR:-$bf_root/build-mutate}
limit=${BF_MUTATE_TIMEOUT:-900}
tree=$work/tree
build=$tree/build

log() { echo "mutate: $*" >&2; }

[ -f "$list" ] || { log "no list $list"; exit 2; }

# The mutations to run: name, program, file, sed expression, tab-separated.
selected=$(mktemp)
trap 'rm -f "$selected"' EXIT
while read -r name prog file expr; do
    case "$name" in '' | '#'*) continue ;; esac
    if [ $# -gt 0 ]; then
        keep=0
        for want in "$@"; do [ "$want" = "$name" ] && keep=1; done
        [ $keep -eq 1 ] || continue
    fi
    if [ -z "$expr" ]; then
        log "$name: a line needs a name, a test program, a file and a sed expression"
        exit 2
    fi
    printf '%s\t%s\t%s\t%s\n' "$name" "$prog" "$file" "$expr" >>"$selected"
done <"$list"
[ -s "$selected" ] || { log "no mutation selected"; exit 2; }

# A fresh copy of the tracked files. The build folder inside it is kept and
# ccache holds the objects, so a second run compiles little; the copies get
# the current time (tar -m), since objects of an earlier run may be newer
# than the files' own times and hold a mutation.
log "copying the tree to $tree"
mkdir -p "$tree"
find "$tree" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
git -C "$bf_root" ls-files -z | (cd "$bf_root" && tar --null -T - -cf -) | tar -xmf - -C "$tree"
bf_configure "$tree" "$build" -DBF_BENCH=OFF -DBF_FUZZ=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null

# Builds and runs a test program; its output goes to $work/<tag>.log.
# Returns 0 when it passes, 1 when a test fails, 2 when it does not build.
run_program() {
    local prog=$1 tag=$2 out=$work/$2.log
    if ! ninja -C "$build" -j"$bf_jobs" "$prog" >"$out" 2>&1; then return 2; fi
    if (cd "$build/tests" && timeout "$limit" "./$prog" --gtest_brief=1 >>"$out" 2>&1); then
        return 0
    fi
    return 1
}

# Names of the tests a run failed, from its log.
failed_tests() {
    sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_./]*\).*/\1/p' "$work/$1.log" | sort -u | paste -sd' ' -
}

for prog in $(cut -f2 "$selected" | sort -u); do
    log "building and running $prog on the unchanged tree"
    rc=0
    run_program "$prog" "base-$prog" || rc=$?
    if [ $rc -ne 0 ]; then
        log "$prog fails without a mutation (see $work/base-$prog.log)"
        exit 2
    fi
done

survived=0
results=()
while IFS=$'\t' read -r name prog file expr; do
    target=$tree/$file
    if [ ! -f "$target" ]; then
        results+=("not applied  $name: no file $file")
        survived=1
        continue
    fi
    cp -p "$target" "$work/original"
    sed -i -e "$expr" "$target"
    if cmp -s "$target" "$work/original"; then
        results+=("not applied  $name: the expression changes nothing in $file")
        survived=1
        continue
    fi
    log "$name: building and running $prog"
    rc=0
    run_program "$prog" "$name" || rc=$?
    # Back to the original text; a newer time stamp makes ninja rebuild it.
    cp "$work/original" "$target"
    touch "$target"
    case $rc in
    0)
        results+=("survived     $name ($prog)")
        survived=1
        ;;
    1) results+=("caught       $name by $(failed_tests "$name")") ;;
    *)
        results+=("no build     $name (see $work/$name.log)")
        survived=1
        ;;
    esac
done <"$selected"

printf '%s\n' "${results[@]}"
exit $survived
