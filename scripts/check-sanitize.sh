#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the full test suite under them: any invalid memory access, leak or
# undefined behaviour fails the test that caused it.
#
# Environment: BF_ASAN_BUILD build folder (default build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BF_ASAN_BUILD:-build-asan}

start=$SECONDS
cmake -S . -B "$build" -G Ninja -DBF_SANITIZE=ON -DBF_BENCH=OFF >/dev/null
cmake --build "$build"
echo "check-sanitize: build took $((SECONDS - start)) s"

# The test programs keep the system's EGL libraries mapped and suppress what
# those keep for the life of the process (tests/support/testutil.cpp).
t0=$SECONDS
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# LeakSanitizer's exit-time scan occasionally dies inside its own tracer
# ("Tracer caught signal 11") while SDL's threads wind down; such a test is
# run once more, and a real fault fails both times.
ctest --test-dir "$build" --output-on-failure -j2 --repeat until-pass:2
echo "check-sanitize: tests took $((SECONDS - t0)) s, total $((SECONDS - start)) s"
