# Shared by the scripts: paths and the Wine environment of the test prefix.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"
CACHE="$BUILD/_cache"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEPREFIX="${VELQUIN_WINEPREFIX:-$BUILD/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer dialogs: the program uses neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

die() { echo "error: $*" >&2; exit 1; }
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Lanes of the parallel Windows tests (scripts/wine-ctest): lane 0 uses the test prefix and the
# folders as configured, lane K a copy of the prefix and folders suffixed "-laneK".
lane_dir() { if [ "$2" = 0 ]; then echo "$1"; else echo "$1-lane$2"; fi; }
lane_prefix() { lane_dir "$WINEPREFIX" "$1"; }

# The 32-bit exe's runner (scripts/bootstrap-x86, scripts/x86-exec): qemu's i386 emulator, the
# program that proves it keeps thread-local segments apart, and a Wine prefix of its own.
X86_QEMU="$CACHE/qemu/qemu-i386"
X86_CHECK="$CACHE/qemu/thread-segments-check"
X86_PREFIX="$BUILD/wineprefix-x86"
