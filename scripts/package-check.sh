#!/usr/bin/env bash
# Proves the player's packages where nothing was built.
#
#   package-check.sh --quick   what scripts/check.sh runs: builds both packages,
#       unpacks the bundle into an empty folder, runs the demo headless from it
#       with an empty LD_LIBRARY_PATH, and checks with ldd that no library of
#       the bundle resolves to the build folder or /opt.
#   package-check.sh           the same, then a minimal Debian 12 root made with
#       debootstrap from the mirror this machine's apt sources name: apt installs
#       the .deb there (pulling every run-time dependency itself) and the demo
#       runs headless inside it from LOGOS to "chain: SUCCESS"; then the bundle
#       is unpacked in a second, untouched copy of the root and runs the same.
#
# The demo is made outside with make_demo (scripts/demo.sh) and copied in.
# Environment: BF_ROOT_DIR  folder for the roots (default build/package-root;
#              removed at the end unless BF_KEEP_ROOT=1)
#              BF_DEBOOTSTRAP_CACHE  downloaded packages kept between runs
#              (default /var/cache/brinefall/debootstrap)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
quick=0
case ${1:-} in
    --quick) quick=1 ;;
    "") ;;
    *) echo "usage: package-check.sh [--quick]" >&2; exit 2 ;;
esac
top=$PWD
dir=$(realpath "$bf_build")
say() { echo "package-check: $*"; }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }

start=$SECONDS
bash scripts/package.sh
deb=$(ls "$dir"/packages/*.deb)
bundle=$(ls "$dir"/packages/*.tar.gz)
demo=$(realpath "$(bash scripts/demo.sh)")
say "packages built in $((SECONDS - start)) s"

# demo_run LOG PROGRAM...: plays the demo headless from LOGOS with the given
# program (the arguments before the demo's own); the run must reach the end.
demo_run() {
    local log=$1
    shift
    local t0
    t0=$(date +%s%N)
    if ! "$@" --level LOGOS --headless --save none >/dev/null 2>"$log"; then
        tail -5 "$log" >&2
        fail "the demo run ($*) ended with an error"
    fi
    grep -qx "chain: SUCCESS - game complete" "$log" || fail "the demo run ($*) did not reach the end; see $log"
    say "demo from LOGOS to \"chain: SUCCESS\" in $((($(date +%s%N) - t0) / 1000000)) ms: $(grep -m1 '^ticks ' "$log")"
}

# --- The bundle in an empty folder on this machine.
work=$(mktemp -d "${TMPDIR:-/tmp}/bf-package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xzf "$bundle" -C "$work"
app=$(ls -d "$work"/brinefall-*/)
app=${app%/}
"$app/bin/brinefall" --version
[ -x "$app/bin/brinefall-make-demo" ] || fail "the bundle has no brinefall-make-demo"
for prog in "$app/bin/brinefall" "$app/bin/brinefall-make-demo" "$app"/bin/rife/rife-ncnn-vulkan; do
    [ -x "$prog" ] || continue
    libs=$(LD_LIBRARY_PATH= ldd "$prog")
    if grep -q "not found" <<<"$libs"; then fail "$prog: a library is not found: $libs"; fi
    bad=$(grep -E "=> ($dir|$top|/opt)/" <<<"$libs" || true)
    [ -z "$bad" ] || fail "$prog: libraries resolve outside the bundle and the system: $bad"
done
libs=$(LD_LIBRARY_PATH= ldd "$app/bin/brinefall")
grep -qF "=> $app/bin/../lib/brinefall/libSDL3.so.0 " <<<"$libs" || fail "brinefall does not take SDL3 from the bundle"
(cd "$work" && demo_run "$work/bundle-demo.log" env LD_LIBRARY_PATH= "$app/bin/brinefall" --data "$demo")
say "bundle ok in an empty folder"
if ((quick)); then
    say "quick check passed in $((SECONDS - start)) s"
    exit 0
fi

# --- A minimal Debian 12 root from the machine's own mirror.
# shellcheck source=setup.sh
source scripts/setup.sh
mirror=$(debian_uri)
[ -n "$mirror" ] || fail "no Debian entry found in the apt sources"
roots=${BF_ROOT_DIR:-$dir/package-root}
cache=${BF_DEBOOTSTRAP_CACHE:-/var/cache/brinefall/debootstrap}
mounted=()
cleanup() {
    local m
    for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done
    [ "${BF_KEEP_ROOT:-0}" = 1 ] || rm -rf "$roots"
    rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$roots"
mkdir -p "$roots" "$cache"
t0=$SECONDS
debootstrap --variant=minbase --cache-dir="$cache" bookworm "$roots/base" "$mirror" >"$roots/debootstrap.log" 2>&1 ||
    { tail -20 "$roots/debootstrap.log" >&2; fail "debootstrap from $mirror"; }
say "minimal Debian 12 root from $mirror in $((SECONDS - t0)) s ($(du -sm "$roots/base" | cut -f1) MB)"
cp -a "$roots/base" "$roots/bundle"
cp /etc/resolv.conf "$roots/base/etc/resolv.conf"

# in_root ROOT COMMAND...: runs a command in the root with /proc mounted (the
# engine finds its own folder through /proc/self/exe).
in_root() {
    local root=$1
    shift
    if ! mountpoint -q "$root/proc"; then
        mount -t proc proc "$root/proc"
        mounted+=("$root/proc")
    fi
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"
}

# The .deb, installed by apt.
cp "$deb" "$roots/base/tmp/"
t0=$SECONDS
in_root "$roots/base" apt-get update -qq
t1=$SECONDS
in_root "$roots/base" apt-get install -y "/tmp/$(basename "$deb")" >"$roots/apt.log" 2>&1 ||
    { tail -20 "$roots/apt.log" >&2; fail "apt-get install of the .deb"; }
t2=$SECONDS
say "apt: index update $((t1 - t0)) s, install $((t2 - t1)) s: $(grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$roots/apt.log")"
say "apt: $(grep -E '^(Need to get|After this operation)' "$roots/apt.log" | tr '\n' ' ')"
in_root "$roots/base" brinefall --version
! in_root "$roots/base" dpkg -l | grep -E '^ii +[^ ]+-dev[ :]' || fail "a -dev package was installed with the .deb"
mkdir -p "$roots/base/srv/demo"
cp -a "$demo/." "$roots/base/srv/demo/"
demo_run "$roots/deb-demo.log" in_root "$roots/base" brinefall --data /srv/demo
say "the .deb in a clean root: ok"

# The bundle, unpacked in an untouched root.
mkdir -p "$roots/bundle/home/player" "$roots/bundle/srv/demo"
tar -xzf "$bundle" -C "$roots/bundle/home/player"
cp -a "$demo/." "$roots/bundle/srv/demo/"
inner=/home/player/$(basename "$app")
in_root "$roots/bundle" ldd "$inner/bin/brinefall"
demo_run "$roots/bundle-demo.log" in_root "$roots/bundle" "$inner/bin/brinefall" --data /srv/demo
say "the bundle in a clean root: ok"
say "passed in $((SECONDS - start)) s"
