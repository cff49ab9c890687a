#!/usr/bin/env bash
# Makes the Windows zip a player unpacks and runs: out/brinefall-windows-x64.zip
# with brinefall.exe, SDL3.dll (the only DLL it needs: the GCC runtime and
# zlib are linked in), the demo generator, README and the licences. The
# interpolation program has no Windows build, so there is no rife folder:
# the packs page says so.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$bf_root"
bash scripts/build-windows.sh
win=$bf_win_build
src_cache=${BF_SRC_CACHE:-/var/cache/brinefall}
name=brinefall-windows-x64
stage=$bf_root/out/$name
rm -rf "$stage" "$bf_root/out/$name.zip"
mkdir -p "$stage/licences"

cp "$win/brinefall.exe" "$win/tools/make_demo.exe" "$bf_deps/win64/bin/SDL3.dll" "$stage/"
x86_64-w64-mingw32-strip "$stage/brinefall.exe" "$stage/make_demo.exe"
# Every DLL the programs import must be a system DLL or in the zip.
for exe in "$stage"/*.exe; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }'); do
        case "${dll,,}" in
        sdl3.dll | kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ole32.dll) ;;
        *) echo "package-windows: $exe needs $dll, which the zip does not carry" >&2; exit 1 ;;
        esac
    done
done

crlf() { sed 's/$/\r/'; }
crlf <"$bf_root/README.md" >"$stage/README.md"
crlf >"$stage/README-WINDOWS.txt" <<'TXT'
Brinefall for 64-bit Windows
============================

Unpack the zip into any folder (names with spaces or accented letters are
fine) and start brinefall.exe. It asks for the folder of your game data the
first time (the .L96 files and BF.EXE, or the cd1 ... cd4 folders copied from
the discs) and remembers it; from a command prompt:

    brinefall.exe --data "D:\Games\Brinefall data"

brinefall.exe opens no console window of its own. Started from a command
prompt, its messages (--help, --version, where a screenshot went) are
written there, but the prompt does not wait for it; to wait:

    start /wait brinefall.exe --help

Without the game, make_demo.exe writes a small demo game to play:

    make_demo.exe demo
    brinefall.exe --data demo

Progress, screenshots (F12) and recordings (F9, which needs ffmpeg.exe on
the PATH) go to %APPDATA%\Brinefall\brinefall\.

60 fps video packs: the interpolation program (the rife folder of the Linux
release) has no Windows build, so packs cannot be made on Windows; the packs
page says so. Packs made on Linux work: copy the .M60 files into the smooth
folder of your data folder.

README.md is the full manual; the licences are in the licences folder.
TXT
crlf <"$src_cache"/libsdl3-3.2.*/LICENSE.txt >"$stage/licences/SDL3.txt"
crlf <assets/fonts/ChakraPetch-OFL.txt >"$stage/licences/ChakraPetch-OFL.txt"
crlf <assets/fonts/IBMPlexMono-OFL.txt >"$stage/licences/IBMPlexMono-OFL.txt"
crlf </usr/share/doc/libz-mingw-w64-dev/copyright >"$stage/licences/zlib.txt"
crlf </usr/share/doc/mingw-w64-x86-64-dev/copyright >"$stage/licences/mingw-w64-runtime.txt"
crlf </usr/share/doc/gcc-mingw-w64-base/copyright >"$stage/licences/gcc-runtime.txt"

(cd "$bf_root/out" && zip -q -r -X "$name.zip" "$name")
echo "package-windows: $bf_root/out/$name.zip ($(du -k "$bf_root/out/$name.zip" | cut -f1) KiB)"
