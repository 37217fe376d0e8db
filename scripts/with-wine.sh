#!/usr/bin/env bash
# Runs a command inside one Wine test run: a scratch prefix, a headless display
# and a persistent, warmed-up Wine session, all torn down afterwards.
#
# Usage: scripts/with-wine.sh BUILD_DIR CMD [ARG...]
#   e.g. scripts/with-wine.sh build/win32 ctest --test-dir build/win32 -j4 --output-on-failure
#
# BUILD_DIR holds the Wine state of the tree:
#   BUILD_DIR/wine/template   prefix made once (wineboot -i plus the fixes below), reused
#   BUILD_DIR/wine/run-PID    scratch prefix of one run: a copy of the template, removed
#                             at the end (kept when VELT_KEEP_PREFIX=1); a symlink to a
#                             directory under /tmp when the Wine user cannot reach BUILD_DIR
# The user's own ~/.wine is never touched. A hidden keeper program holds the virtual
# desktop for the whole session (see below). scripts/wine-run.sh runs programs of the
# build from C:\velt\ of the run's prefix.
#
# CMD sees these variables (scripts/wine-run.sh reads them):
#   VELT_WINEPREFIX  the scratch prefix (also exported as WINEPREFIX)
#   VELT_WINE_UID, VELT_WINE_GID, VELT_WINE_USER, VELT_WINE_HOME
#                    the Unix user Wine runs as; run as root this is 65534, because
#                    only a non-root user gets Windows' behaviour for read-only files
#   DISPLAY, WINEDEBUG, WINEDLLOVERRIDES
#   VELT_TEST_FULL_DISK  R:\d, an empty directory on a 1 MiB drive, when the harness
#                    could mount one (as root); the full-disk tests are skipped without it
#   VELT_TEST_LINKS  C:\velt-links, folders with symbolic links in them (see below)
# Set VELT_WINEDEBUG (e.g. +debugstr) to choose Wine's debug channels.
#
# Idempotent: the template is made when missing, runs left behind by a killed
# harness are cleaned up, and parallel harnesses on one BUILD_DIR each get
# their own prefix, display and session.
#
# The exit code is CMD's. Wine is stopped first, then the X server, on every exit.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wenv=$here/wine-env.sh
die() { echo "with-wine: $*" >&2; exit 2; }

if [ $# -lt 2 ]; then
  sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | grep '^#' | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
mkdir -p "$1"
build=$(cd "$1" && pwd)
shift

for tool in wine wineserver Xvfb flock; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found (run scripts/setup.sh)"
done

state="$build/wine"
mkdir -p "$state"
template="$state/template"

# The Unix user Wine runs as.
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null 2>&1 || die "setpriv not found (package util-linux)"
  VELT_WINE_UID=65534
  VELT_WINE_GID=65534
  VELT_WINE_USER=$(getent passwd 65534 | cut -d: -f1 || true)
  VELT_WINE_USER=${VELT_WINE_USER:-nobody}
else
  VELT_WINE_UID=
  VELT_WINE_GID=
  VELT_WINE_USER=$(id -un)
fi
export VELT_WINE_UID VELT_WINE_GID VELT_WINE_USER

# Where the Wine user's files go: under BUILD_DIR when that user can reach it,
# else a private directory under /tmp (world-traversable, so the user can).
reachable=1
if [ -n "$VELT_WINE_UID" ] &&
    ! setpriv --reuid="$VELT_WINE_UID" --regid="$VELT_WINE_GID" --clear-groups test -x "$state"; then
  reachable=0
fi

# --- Clean-up of runs whose harness died without cleaning up ---------------------------
for old in "$state"/run-*; do
  [ -e "$old" ] || [ -L "$old" ] || continue
  pid=${old##*/run-}
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then continue; fi
  real=$(readlink -f "$old" || true)
  # Its keeper loop first, so that it starts nothing more.
  kpid=$(cat "$real/keeper.pid" 2>/dev/null || true)
  if [ -n "$kpid" ] && [ -r "/proc/$kpid/cmdline" ] &&
      tr '\0' ' ' 2>/dev/null <"/proc/$kpid/cmdline" | grep -q with-wine; then
    kill "$kpid" 2>/dev/null || true
  fi
  if [ -n "$real" ] && [ -d "$real/prefix" ]; then
    VELT_WINEPREFIX="$real/prefix" VELT_WINE_HOME="$real/home" \
      timeout 20 "$wenv" wineserver -k >/dev/null 2>&1 || true
  fi
  # Its X server, if that still runs.
  xpid=$(cat "$real/xvfb.pid" 2>/dev/null || true)
  if [ -n "$xpid" ] && [ "$(cat "/proc/$xpid/comm" 2>/dev/null)" = Xvfb ]; then
    kill "$xpid" 2>/dev/null || true
  fi
  rm -rf "$real"
  rm -rf "$old"
done

# --- Template: made once, under a lock so parallel harnesses wait for one another --------
stamp="wine=$(wine --version) uid=${VELT_WINE_UID:-$(id -u)} fixes=1"
exec 9>"$state/template.lock"
flock 9
if [ ! -f "$template/.velt-template" ] || [ "$(cat "$template/.velt-template")" != "$stamp" ]; then
  echo "with-wine: creating the Wine template prefix in $template (once)" >&2
  rm -rf "$template" "$state/template.new" "$state/template.tmp"
  if [ "$reachable" = 1 ]; then
    work="$state/template.new"
    mkdir -p "$work"
  else
    work=$(mktemp -d /tmp/velt-wine-template.XXXXXX)
    chmod 755 "$work"
  fi
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/prefix" "$work/home"
  [ -z "$VELT_WINE_UID" ] || chown -R "$VELT_WINE_UID:$VELT_WINE_GID" "$work"
  (
    export VELT_WINEPREFIX="$work/prefix" VELT_WINE_HOME="$work/home"
    unset DISPLAY
    # A failed step leaves no server behind.
    trap '"$wenv" wineserver -k >/dev/null 2>&1 || true' EXIT
    "$wenv" wineserver -p
    "$wenv" wine wineboot -i </dev/null >/dev/null 2>&1
    # Fonts of fonts-wine, Windows font names, and the virtual desktop (which
    # gives captions and fast window closing without a window manager).
    reg=$work/home/fixes.reg
    printf '%s\r\n' 'REGEDIT4' '' \
      '[HKEY_CURRENT_USER\Software\Wine\Fonts]' '"Path"="Z:\\usr\\share\\wine\\fonts"' '' \
      '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
      '"Times New Roman"="Liberation Serif"' '"Arial"="Liberation Sans"' \
      '"Courier New"="Liberation Mono"' '' \
      '[HKEY_CURRENT_USER\Software\Wine\Explorer]' '"Desktop"="Default"' '' \
      '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' '"Default"="1024x768"' '' >"$reg"
    [ -z "$VELT_WINE_UID" ] || chown "$VELT_WINE_UID:$VELT_WINE_GID" "$reg"
    "$wenv" wine regedit /S "Z:${reg//\//\\}" </dev/null >/dev/null 2>&1
    "$wenv" wine reg query 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
      </dev/null 2>/dev/null | grep -q 1024x768 || die "template: registry fixes not applied"
    "$wenv" wineserver -k
    "$wenv" wineserver -w || true
    trap - EXIT
    rm -f "$reg"
  )
  # The user folders are links into the Wine user's $HOME: installs would write there.
  while IFS= read -r link; do
    rm -f "$link"
    mkdir "$link"
    [ -z "$VELT_WINE_UID" ] || chown "$VELT_WINE_UID:$VELT_WINE_GID" "$link"
  done < <(find "$work/prefix/drive_c/users" -mindepth 2 -maxdepth 2 -type l)
  # It records the socket directory of the server that made the prefix.
  rm -f "$work/prefix/wineserver"
  echo "$stamp" >"$work/prefix/.velt-template"
  if [ "$reachable" = 1 ]; then
    mv "$work/prefix" "$template"
  else
    cp -a "$work/prefix" "$state/template.tmp"
    mv "$state/template.tmp" "$template"
  fi
  rm -rf "$work"
  trap - EXIT
fi
# Copies of the template are taken under a shared lock.
flock -s 9

# --- The run: scratch prefix, display, session ------------------------------------------
run_link="$state/run-$$"
if [ "$reachable" = 1 ]; then
  run="$run_link"
  mkdir -p "$run"
else
  run=$(mktemp -d /tmp/velt-wine-run.XXXXXX)
  chmod 755 "$run"
  ln -sfn "$run" "$run_link"
fi
xvfb_pid=
cmd_pid=
full_disk=
keeper_pid=
session=0

cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  # A signal to the harness ends CMD too.
  if [ -n "$cmd_pid" ] && kill -0 "$cmd_pid" 2>/dev/null; then
    kill -TERM "$cmd_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$cmd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$cmd_pid" 2>/dev/null || true
  fi
  if [ -n "$keeper_pid" ]; then
    kill -TERM "$keeper_pid" 2>/dev/null || true
  fi
  if [ "$session" = 1 ]; then
    timeout 30 "$wenv" wineserver -k >/dev/null 2>&1 || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ -n "$full_disk" ]; then
    umount "$full_disk" 2>/dev/null || umount -l "$full_disk" 2>/dev/null || true
  fi
  if [ "${VELT_KEEP_PREFIX:-0}" = 1 ]; then
    echo "with-wine: prefix kept in $run/prefix" >&2
  else
    rm -rf "$run"
    rm -f "$run_link"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

export VELT_WINEPREFIX="$run/prefix" VELT_WINE_HOME="$run/home"
cp -a "$template" "$VELT_WINEPREFIX"
flock -u 9
exec 9>&-
mkdir -p "$VELT_WINE_HOME" "$VELT_WINEPREFIX/drive_c/velt"
[ -z "$VELT_WINE_UID" ] || chown -R "$VELT_WINE_UID:$VELT_WINE_GID" "$run"

# A nearly full drive R: for the tests of a full disk: a 1 MiB tmpfs, when
# the harness may mount one (as root, where the machine allows it); without
# it those tests are skipped. VELT_NO_FULL_DISK=1 leaves it out.
full_disk=
if [ "$(id -u)" = 0 ] && [ "${VELT_NO_FULL_DISK:-0}" != 1 ]; then
  mkdir -p "$run/full-disk"
  if mount -t tmpfs -o size=1m,mode=0755 velt-full-disk "$run/full-disk" 2>/dev/null; then
    full_disk="$run/full-disk"
    mkdir "$full_disk/d"
    [ -z "$VELT_WINE_UID" ] || chown -R "$VELT_WINE_UID:$VELT_WINE_GID" "$full_disk"
    ln -sfn "$full_disk" "$VELT_WINEPREFIX/dosdevices/r:"
    export VELT_TEST_FULL_DISK='R:\d'
  else
    rmdir "$run/full-disk" 2>/dev/null || true
  fi
fi

# Links for the tests of the whole folder's removal, which Wine cannot make
# from the Windows side (it shows a Unix symbolic link to a folder as a
# reparse point): C:\velt-links\root links to victim, and below\linked and
# below\d\deeper do too.
links="$VELT_WINEPREFIX/drive_c/velt-links"
mkdir -p "$links/victim" "$links/below/d"
ln -sfn "$links/victim" "$links/root"
ln -sfn "$links/victim" "$links/below/linked"
ln -sfn "$links/victim" "$links/below/d/deeper"
[ -z "$VELT_WINE_UID" ] || chown -R -h "$VELT_WINE_UID:$VELT_WINE_GID" "$links"
export VELT_TEST_LINKS='C:\velt-links'

# An X display number that is free now: no socket and no lock file. Xvfb takes
# the lock itself, so a number lost to a parallel harness is detected and the
# next one tried.
display=
for n in $(seq $((60 + $$ % 100)) 299) $(seq 60 $((59 + $$ % 100))); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -S "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ]; then
    display=":$n"
    echo "$xvfb_pid" >"$run/xvfb.pid"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
[ -n "$display" ] || die "no free X display number found"
export DISPLAY=$display

# A persistent session; its first program passes its stderr on to the helper
# processes for the session's life, so it must not be a pipe of CMD's.
session=1
"$wenv" wineserver -p
"$wenv" wine cmd /c exit </dev/null >/dev/null 2>&1

# The virtual desktop closes one second after its last program ends, and the
# next program starts it again: 1 s more per test, and the new desktop process
# inherits that program's stdout, so ctest waits for it to end too. A hidden
# window held for the whole session keeps one desktop up, started here with
# no pipe attached. wineboot's end-of-session handling may end the keeper, so
# it is started again whenever it ends. The same loop ends the session if the
# harness itself is killed.
keeper_exe=$state/session-keeper.exe
if ! command -v i686-w64-mingw32-gcc >/dev/null 2>&1; then
  echo "with-wine: warning: no i686-w64-mingw32-gcc, so no desktop keeper; tests run slower" >&2
elif [ ! -f "$keeper_exe" ] || [ "${BASH_SOURCE[0]}" -nt "$keeper_exe" ]; then
  cat >"$run/keeper.c" <<'KEEPER'
#include <windows.h>
/* Holds a hidden top-level window, which makes this process a user of the
   desktop, and creates the file named on the command line once it has one. */
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show) {
    MSG message;
    HWND window = CreateWindowExA(0, "STATIC", "session keeper", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                                  instance, NULL);
    (void)previous;
    (void)show;
    if (!window) return 1;
    if (arguments && *arguments) {
        CloseHandle(CreateFileA(arguments, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    }
    while (GetMessageA(&message, NULL, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}
KEEPER
  i686-w64-mingw32-gcc -Os -s -mwindows -o "$run/keeper.exe" "$run/keeper.c"
  mv -f "$run/keeper.exe" "$keeper_exe"
fi
if [ -f "$keeper_exe" ]; then
  mkdir -p "$VELT_WINEPREFIX/drive_c/velt-session"
  cp "$keeper_exe" "$VELT_WINEPREFIX/drive_c/velt-session/keeper.exe"
  [ -z "$VELT_WINE_UID" ] ||
    chown -R "$VELT_WINE_UID:$VELT_WINE_GID" "$VELT_WINEPREFIX/drive_c/velt-session"
  ready="$VELT_WINEPREFIX/drive_c/velt-session/ready"
  harness=$$
  (
    trap 'exit 0' TERM
    while [ -d "$VELT_WINEPREFIX/drive_c" ]; do
      "$wenv" wine 'C:\velt-session\keeper.exe' 'C:\velt-session\ready' </dev/null >/dev/null 2>&1 &
      keeper=$!
      while kill -0 "$keeper" 2>/dev/null; do
        # A harness killed outright runs no trap: end its session and display here.
        if ! kill -0 "$harness" 2>/dev/null; then
          timeout 30 "$wenv" wineserver -k || true
          kill "$xvfb_pid" 2>/dev/null || true
          exit 0
        fi
        sleep 1
      done
      sleep 0.2
    done
  ) </dev/null >/dev/null 2>&1 &
  keeper_pid=$!
  echo "$keeper_pid" >"$run/keeper.pid"
  for _ in $(seq 200); do [ -e "$ready" ] && break; sleep 0.05; done
  [ -e "$ready" ] || echo "with-wine: warning: the desktop keeper did not start" >&2
fi

export WINEPREFIX=$VELT_WINEPREFIX
export WINEDEBUG=${VELT_WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# CMD runs as a child the harness waits for, so that a signal reaches the trap
# at once; it keeps the harness's standard input.
set +e
"$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
rc=$?
cmd_pid=
exit "$rc"
