#!/usr/bin/env bash
# Builds the fuzzers (clang, ASan + UBSan) and runs each one for a bounded
# time from the seed corpus the data kit writes and the kept seeds of
# fuzz/corpus/<name>, with the dictionary of its format. Any crash, leak,
# timeout or failed check fails the script; the input that caused it is kept
# and named.
#
# Environment:
#   FUZZ_SECONDS  time per fuzzer (default 20)
#   FUZZ_RUNS     also stop a fuzzer after this many executions (default: none)
#   FUZZ_TARGETS  fuzzers to run (default: all of fuzz/fuzzers.txt)
#   FUZZ_WORK     folder for corpora and crash inputs (default: a temporary one,
#                 removed at the end unless something failed)
#   BF_FUZZ_BUILD build folder (default build-fuzz)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"

seconds=${FUZZ_SECONDS:-20}
runs=${FUZZ_RUNS:--1}
build=${BF_FUZZ_BUILD:-build-fuzz}

# Names, input limits and dictionaries from the one list of fuzzers.
declare -A max_len=() dict=()
all=()
while read -r name len fmt _; do
  [[ $name =~ ^[a-z] ]] || continue
  all+=("$name")
  max_len[$name]=$len
  dict[$name]=${fmt:-}
done < fuzz/fuzzers.txt
targets=${FUZZ_TARGETS:-${all[*]}}

start=$SECONDS
CC=clang CXX=clang++ bf_configure . "$build" -DBF_FUZZ=ON -DBF_SANITIZE=ON \
  -DBF_TESTS=OFF -DBF_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_all
echo "fuzz-smoke: build took $((SECONDS - start)) s"

keep=0
if [[ -n ${FUZZ_WORK:-} ]]; then
  work=$FUZZ_WORK
  keep=1
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/bf-fuzz-smoke.XXXXXX")
fi
"$build/fuzz/fuzz_seeds" "$work/seeds" >/dev/null

failed=()
for t in $targets; do
  corpus="$work/corpus/$t"
  artifacts="$work/crashes/$t"
  mkdir -p "$corpus" "$artifacts"
  t0=$SECONDS
  log="$work/$t.log"
  # One fuzzer process at a time; the engine's own messages are not wanted.
  # The progress-file fuzzer rewrites a real file (with fsync) on every
  # input, so its files go to memory where the system has a tmpfs.
  tmp=${TMPDIR:-/tmp}
  [[ -d /dev/shm && -w /dev/shm ]] && tmp=/dev/shm
  extra=()
  [[ -d fuzz/corpus/$t ]] && extra+=("fuzz/corpus/$t")
  [[ -n ${dict[$t]:-} && -f fuzz/${dict[$t]}.dict ]] && extra+=("-dict=fuzz/${dict[$t]}.dict")
  if TMPDIR=$tmp "$build/fuzz/fuzz_$t" "$corpus" "$work/seeds/$t" "${extra[@]}" \
      -max_total_time="$seconds" -runs="$runs" -max_len="${max_len[$t]:-65536}" \
      -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -detect_leaks=1 \
      -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
    stats=$(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" | sed 's/stat:://' | tr '\n' ' ')
    cov=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    echo "fuzz-smoke: $t ok in $((SECONDS - t0)) s: ${stats}${cov}"
  else
    echo "fuzz-smoke: $t FAILED after $((SECONDS - t0)) s; log $log" >&2
    grep -E 'ERROR|SUMMARY|check failed|runtime error|Test unit written' "$log" >&2 || tail -20 "$log" >&2
    failed+=("$t")
    keep=1
  fi
done

echo "fuzz-smoke: total $((SECONDS - start)) s"
if ((${#failed[@]})); then
  echo "fuzz-smoke: crashes in: ${failed[*]} (inputs under $work/crashes)" >&2
  exit 1
fi
((keep)) || rm -rf "$work"
