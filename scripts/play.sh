#!/usr/bin/env bash
# Sets everything up, builds, and runs the program. Arguments go to brinefall.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec build/brinefall "$@"
