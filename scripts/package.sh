#!/usr/bin/env bash
# Builds the player's two packages into build/packages/ (the build folder is
# $BF_BUILD_DIR): a .deb and a .tar.gz folder bundle, both made by CPack from
# what `cmake --install` lays out (cmake/BfPackage.cmake), with stripped
# binaries. Prints each package's path and size.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --package >/dev/null
bash scripts/build.sh --play
dir=${BF_BUILD_DIR:-build}
cmake --build "$dir" --target bf_icon
rm -rf "$dir/packages"
if ! (cd "$dir" && cpack >cpack.log 2>&1); then
    cat "$dir/cpack.log" >&2
    echo "package: cpack failed" >&2
    exit 1
fi
for f in "$dir"/packages/*.deb "$dir"/packages/*.tar.gz; do
    echo "package: $f ($(stat -c %s "$f") bytes)"
done
