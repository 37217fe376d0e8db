#!/usr/bin/env bash
# Runs a Windows program of the build under Wine in the current test run: the
# cross-compiling emulator of the win32 tree (ctest runs every test program,
# and its test discovery, through it).
#
# Usage: scripts/wine-run.sh /abs/path/prog.exe [ARG...]
#        scripts/wine-run.sh WINE-PROGRAM [ARG...]      e.g. reg query 'HKCU\Software'
#
# A program given by Unix path is copied to C:\velt\ of the run's prefix and run
# from there, together with the build's stub (BUILD/velt-stub.exe), helper
# programs and test files (BUILD/tests/*.exe, *.dll, *.ttf), so that every
# program sees Windows paths, finds the others next to itself, and a non-root
# Wine user can read them all. The current directory of the program is
# C:\velt. Standard input is /dev/null; the exit code is the program's.
#
# Needs the test run of scripts/with-wine.sh:
#   scripts/with-wine.sh build/win32 ctest --test-dir build/win32
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${VELT_WINEPREFIX:-}" ] || [ ! -d "${VELT_WINEPREFIX}/drive_c" ]; then
  echo "wine-run: no Wine test run is set up; run this under scripts/with-wine.sh, e.g." >&2
  echo "wine-run:   scripts/with-wine.sh build/win32 ctest --test-dir build/win32" >&2
  exit 2
fi
[ $# -ge 1 ] || { echo "usage: wine-run.sh PROGRAM [ARG...]" >&2; exit 2; }

dest="$VELT_WINEPREFIX/drive_c/velt"

# Copies $1 into C:\velt\ unless an identical copy (same size and time) is
# there. The copy is made under a temporary name and renamed, so parallel runs
# never see a partial file and a running program keeps its own.
stage() {
  local src=$1 dst="$dest/${1##*/}"
  if [ -f "$dst" ] && [ ! "$src" -nt "$dst" ] && [ ! "$src" -ot "$dst" ] &&
     [ "$(stat -c %s "$src")" = "$(stat -c %s "$dst")" ]; then
    return 0
  fi
  local tmp="$dst.tmp.$$"
  cp -p "$src" "$tmp"
  [ -z "${VELT_WINE_UID:-}" ] || [ "$(id -u)" = "$VELT_WINE_UID" ] ||
    chown "$VELT_WINE_UID:$VELT_WINE_GID" "$tmp"
  mv -f "$tmp" "$dst"
}

prog=$1
shift
if [[ "$prog" == */* ]]; then
  [ -f "$prog" ] || { echo "wine-run: $prog: no such file" >&2; exit 2; }
  prog=$(cd "$(dirname "$prog")" && pwd)/${prog##*/}
  # The build tree's root is the nearest directory above with a CMakeCache.txt.
  root=$(dirname "$prog")
  while [ "$root" != / ] && [ ! -f "$root/CMakeCache.txt" ]; do root=$(dirname "$root"); done
  if [ "$root" != / ]; then
    for f in "$root/velt-stub.exe" "$root"/tests/*.exe "$root"/tests/*.dll "$root"/tests/*.ttf; do
      if [ -f "$f" ]; then stage "$f"; fi
    done
  fi
  stage "$prog"
  prog='C:\velt\'"${prog##*/}"
fi

cd "$dest"
exec "$here/wine-env.sh" wine "$prog" "$@" </dev/null
