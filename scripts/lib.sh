# What the scripts in scripts/ share, sourced by each of them first:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#
# Sourcing only sets the variables below and defines bf_configure; it
# changes no folder and no shell option.
#
#   bf_root       the repository, an absolute path
#   bf_build      the build folder: $BF_BUILD_DIR, else build (relative to
#                 the folder the script works in, which is bf_root for every
#                 script that changes into it)
#   bf_win_build  the Windows cross build: $BF_WIN_BUILD, else $bf_root/build-win
#   bf_deps       where setup.sh installs SDL3: $BF_DEPS_ROOT, else
#                 /opt/brinefall-deps
#   bf_jobs       build jobs where a script chooses them: $BF_JOBS, else 2
bf_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bf_build=${BF_BUILD_DIR:-build}
bf_win_build=${BF_WIN_BUILD:-$bf_root/build-win}
bf_deps=${BF_DEPS_ROOT:-/opt/brinefall-deps}
bf_jobs=${BF_JOBS:-2}

# bf_configure SOURCE BUILD [CMAKE-ARGUMENTS...]: configures (or
# reconfigures) the build folder BUILD from the CMake project in SOURCE, with
# Ninja.
bf_configure() {
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja "$@"
}
