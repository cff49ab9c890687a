#!/usr/bin/env bash
# Installs what Brinefall needs on Debian 12 for the chosen commands:
#   --play     building and playing (the default; always included)
#   --test     also the tests, benchmarks and fuzzers (scripts/check.sh)
#   --package  also making and proving the packages (scripts/package.sh,
#              scripts/package-check.sh)
# Idempotent: safe to run again; the SDL3 build is kept outside the repository
# and skipped when its prefix already holds it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

DEPS_ROOT=$bf_deps
SRC_CACHE=${BF_SRC_CACHE:-/var/cache/brinefall}
SDL_SERIES=3.2

log() { echo "setup: $*"; }

need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: run as root (apt-get and /opt need it)" >&2
        exit 1
    fi
}

# Building and playing: the compiler and build tools, the libraries the
# engine and the interpolation program link, and the headers SDL3's build
# needs for windows, sound and input.
PLAY_PACKAGES=(
    build-essential g++ cmake ninja-build pkg-config git ca-certificates
    dpkg-dev zlib1g-dev libstb-dev
    libopencv-core-dev libopencv-imgproc-dev libopencv-video-dev
    libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev
    libxi-dev libxss-dev libxtst-dev libxkbcommon-dev
    libasound2-dev libpulse-dev libgl-dev libegl-dev libudev-dev libdbus-1-dev
)
# Only the tests: GoogleTest, Google Benchmark, ffmpeg for the recording
# tests, an X server and xdotool for the windowed tests, clang and its
# runtime for the fuzzers.
TEST_PACKAGES=(
    googletest libgtest-dev libgmock-dev
    libbenchmark-dev
    ffmpeg
    xvfb xauth xdotool
    clang libclang-rt-14-dev
)
# Making the packages (CPack reads binaries with file) and the clean-root check.
PACKAGE_PACKAGES=(
    file
    debootstrap
)

PACKAGES=()
choose_packages() {
    PACKAGES=("${PLAY_PACKAGES[@]}")
    local arg
    for arg in "$@"; do
        case $arg in
            --play) ;;
            --test) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
            --package) PACKAGES+=("${PACKAGE_PACKAGES[@]}") ;;
            *) echo "usage: setup.sh [--play] [--test] [--package] | --windows" >&2; exit 2 ;;
        esac
    done
}

apt_updated=0
apt_update_once() {
    if [ "$apt_updated" -eq 0 ]; then
        apt-get update -qq
        apt_updated=1
    fi
}

# Installs those of the given packages that are missing.
install_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        log "Debian packages already installed"
        return
    fi
    log "installing: ${missing[*]}"
    apt_update_once
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

sdl_installed() {
    compgen -G "$DEPS_ROOT/sdl3-$SDL_SERIES.*/lib*/cmake/SDL3/SDL3Config.cmake" >/dev/null
}

# The mirror URI of the Debian entry this machine already uses (never a
# hard-coded host): first from deb822 .sources files, then one-line lists.
debian_uri() {
    local f uri
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        uri=$(awk '
            /^[[:space:]]*$/ { if (u != "" && s ~ /bookworm([[:space:]]|$)/) { print u; exit } u=""; s=""; next }
            /^URIs:/ { u=$2 }
            /^Suites:/ { s=$0 }
            END { if (u != "" && s ~ /bookworm([[:space:]]|$)/) print u }' "$f" | head -n 1)
        [ -n "$uri" ] && { echo "$uri"; return; }
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        uri=$(awk '$1 == "deb" && $0 ~ / bookworm / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$f" | head -n 1)
        [ -n "$uri" ] && { echo "$uri"; return; }
    done
}

add_trixie_sources() {
    local list=/etc/apt/sources.list.d/brinefall-trixie-src.sources
    [ -f "$list" ] && return
    local uri
    uri=$(debian_uri)
    if [ -z "$uri" ]; then
        echo "setup: no Debian entry found in the apt sources" >&2
        exit 1
    fi
    log "adding deb-src trixie from $uri"
    cat >"$list" <<SRC
Types: deb-src
URIs: $uri
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    apt_updated=0
}

build_sdl3() {
    if sdl_installed; then
        log "SDL3 already built in $(compgen -G "$DEPS_ROOT/sdl3-$SDL_SERIES.*" | head -n 1)"
        return
    fi
    add_trixie_sources
    apt_update_once
    mkdir -p "$SRC_CACHE"
    cd "$SRC_CACHE"
    if ! compgen -G "libsdl3-$SDL_SERIES.*/CMakeLists.txt" >/dev/null; then
        apt-get source -qq --download-only libsdl3
        dpkg-source -x --no-check "$(ls -1 libsdl3_"$SDL_SERIES".*.dsc | sort -V | tail -n 1)"
    fi
    local src
    src=$(ls -d libsdl3-"$SDL_SERIES".*/ | sort -V | tail -n 1)
    src=${src%/}
    local version=${src#libsdl3-}
    version=${version%%+*}
    local prefix="$DEPS_ROOT/sdl3-$version"
    log "building SDL3 $version into $prefix"
    rm -rf "$SRC_CACHE/build-$version"
    bf_configure "$src" "$SRC_CACHE/build-$version" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_TEST_LIBRARY=OFF \
        -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF -DSDL_VULKAN=OFF -DSDL_STATIC=OFF -DSDL_SHARED=ON
    cmake --build "$SRC_CACHE/build-$version"
    cmake --install "$SRC_CACHE/build-$version"
    log "SDL3 installed in $prefix"
}

# The Windows cross build (scripts/build-windows.sh): mingw-w64 with the
# posix thread model, its zlib, wine64 to run the result, GoogleTest's
# sources for the test programs, and SDL3 built for Windows from the same
# source package into $DEPS_ROOT/win64 (kept between runs). Debian's source
# leaves out the compiled Direct3D shaders, so SDL renders through OpenGL and
# software there (the engine's own renderers). Only `setup.sh --windows` runs
# it.
WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    libz-mingw-w64-dev wine64 googletest
)
setup_windows() {
    install_packages "${WINDOWS_PACKAGES[@]}"
    local prefix="$DEPS_ROOT/win64"
    if [ -f "$prefix/bin/SDL3.dll" ]; then
        log "SDL3 for Windows already built in $prefix"
        return
    fi
    local src
    src=$(ls -d "$SRC_CACHE"/libsdl3-"$SDL_SERIES".*/ 2>/dev/null | sort -V | tail -n 1)
    if [ -z "$src" ]; then
        echo "setup: the SDL3 source is missing; run scripts/setup.sh first" >&2
        exit 1
    fi
    log "building SDL3 for Windows into $prefix"
    rm -rf "$SRC_CACHE/build-win64"
    bf_configure "${src%/}" "$SRC_CACHE/build-win64" \
        -DCMAKE_TOOLCHAIN_FILE="$bf_root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_TEST_LIBRARY=OFF \
        -DSDL_VULKAN=OFF -DSDL_STATIC=OFF -DSDL_SHARED=ON -DSDL_GPU=OFF \
        -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF -DSDL_RENDER_D3D12=OFF
    cmake --build "$SRC_CACHE/build-win64" -j "$bf_jobs"
    cmake --install "$SRC_CACHE/build-win64"
    log "SDL3 for Windows installed in $prefix"
}

# Sourced (scripts/package-check.sh), the file only defines its functions.
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    if [ "${1:-}" = "--windows" ]; then
        need_root
        setup_windows
        log "done"
        exit 0
    fi
    choose_packages "$@"
    need_root
    install_packages "${PACKAGES[@]}"
    build_sdl3
    log "done"
fi
