#!/usr/bin/env bash
# Runs CMD as the Wine user of the current test run, in the run's Wine
# environment (prefix, home, debug channels, DLL overrides). Needs the variables
# that scripts/with-wine.sh exports.
#
# Usage: scripts/wine-env.sh CMD [ARG...]     e.g. scripts/wine-env.sh wine reg query 'HKCU\Software'
set -euo pipefail

if [ -z "${VELT_WINEPREFIX:-}" ] || [ ! -d "$VELT_WINEPREFIX" ]; then
  echo "wine-env: no Wine test run is set up (VELT_WINEPREFIX is empty or missing)." >&2
  echo "wine-env: run the command under scripts/with-wine.sh BUILD_DIR, e.g." >&2
  echo "wine-env:   scripts/with-wine.sh build/win32 ctest --test-dir build/win32" >&2
  exit 2
fi
[ $# -ge 1 ] || { echo "usage: wine-env.sh CMD [ARG...]" >&2; exit 2; }

vars=(
  HOME="${VELT_WINE_HOME:-$HOME}"
  USER="${VELT_WINE_USER:-$(id -un)}"
  LOGNAME="${VELT_WINE_USER:-$(id -un)}"
  WINEPREFIX="$VELT_WINEPREFIX"
  WINEDEBUG="${VELT_WINEDEBUG:--all}"
  # The separator is ";": with "," winemenubuilder stays enabled.
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
)
# Per-user session directories of the caller mean nothing to the Wine user.
unset XDG_RUNTIME_DIR XAUTHORITY

if [ -n "${VELT_WINE_UID:-}" ] && [ "$(id -u)" != "$VELT_WINE_UID" ]; then
  exec setpriv --reuid="$VELT_WINE_UID" --regid="$VELT_WINE_GID" --clear-groups \
    env "${vars[@]}" "$@"
fi
exec env "${vars[@]}" "$@"
