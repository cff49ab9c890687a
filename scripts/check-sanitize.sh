#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the full test suite under them: any invalid memory access, leak or
# undefined behaviour fails the test that caused it.
#
# Environment: BF_ASAN_BUILD build folder (default build-asan).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
build=${BF_ASAN_BUILD:-build-asan}

start=$SECONDS
bf_configure . "$build" -DBF_SANITIZE=ON -DBF_BENCH=OFF >/dev/null
cmake --build "$build"
echo "check-sanitize: build took $((SECONDS - start)) s"

# Sanitizer builds of the program and the test programs keep the system's EGL
# libraries mapped and suppress what those keep for the life of the process
# (src/platform/platform_window.cpp holds the one list).
t0=$SECONDS
# intercept_tls_get_addr=0: with glibc 2.36 the leak checker can record a
# bogus dynamic-TLS range for the main thread once the GL driver has used
# thread-local storage, and its exit-time scan then dies ("Tracer caught
# signal 11"); skipping that bookkeeping only ever adds reports, never hides one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j2
echo "check-sanitize: tests took $((SECONDS - t0)) s, total $((SECONDS - start)) s"
