#!/usr/bin/env bash
# Builds the player's two packages into build/packages/ (the build folder is
# $BF_BUILD_DIR): a .deb and a .tar.gz folder bundle, both made by CPack from
# what `cmake --install` lays out (cmake/BfPackage.cmake), with stripped
# binaries. Prints each package's path and size.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
bash scripts/setup.sh --package >/dev/null
bash scripts/build.sh --play
cmake --build "$bf_build" --target bf_icon
rm -rf "$bf_build/packages"
if ! (cd "$bf_build" && cpack >cpack.log 2>&1); then
    cat "$bf_build/cpack.log" >&2
    echo "package: cpack failed" >&2
    exit 1
fi
for f in "$bf_build"/packages/*.deb "$bf_build"/packages/*.tar.gz; do
    echo "package: $f ($(stat -c %s "$f") bytes)"
done
