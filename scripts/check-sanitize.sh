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

# SDL loads the graphics and sound libraries of the system (Mesa, ALSA ...)
# with dlopen and unloads them at shutdown; what they keep for the life of
# the process is then reported as leaked from an unknown module. Keeping
# every loaded library mapped (dlclose does nothing) leaves those blocks
# reachable, while the engine's own leaks are still reported.
keep="$build/keep-loaded.so"
printf 'int dlclose(void *handle) { (void)handle; return 0; }\n' > "$build/keep-loaded.c"
cc -shared -fPIC -o "$keep" "$build/keep-loaded.c"
# The sanitizer runtime must come first; ctest and the shells it starts get it
# too, which changes nothing for them.
export LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(realpath "$keep")"

t0=$SECONDS
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j2
echo "check-sanitize: tests took $((SECONDS - t0)) s, total $((SECONDS - start)) s"
