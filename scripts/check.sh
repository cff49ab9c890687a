#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite: the tests, the
# Windows build under Wine (its test programs and headless plays against
# the Linux build), the player's packages (built, the bundle run from an
# empty folder), a short fuzzing pass over every parser, and the tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
bash scripts/setup.sh --test --package
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j2
# Sets up the cross tools and SDL3 for Windows where they are missing (SDL3
# is kept in /opt/brinefall-deps/win64 between runs).
bash scripts/check-windows.sh
bash scripts/package-check.sh --quick
bash scripts/soak.sh 1  # a minute of windowed attract mode under Xvfb
# A smoke pass: each fuzzer for 10 s (scripts/fuzz-smoke.sh alone runs 20 s).
FUZZ_SECONDS=${FUZZ_SECONDS:-10} bash scripts/fuzz-smoke.sh
bash scripts/check-sanitize.sh
