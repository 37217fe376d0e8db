#!/usr/bin/env bash
# The part of the demo that runs inside a Wine session of scripts/with-wine.sh:
# the bare stub's boxes, then each example installed in automatic mode, what
# it placed and registered, and its uninstallation through the command its
# uninstall key holds, down to the uninstaller removing itself.
#
# Usage (from tests/demo/run.sh):
#   scripts/with-wine.sh WIN32_BUILD bash tests/demo/under_wine.sh WIN32_BUILD OUT_DIR
set -euo pipefail
win=$1 out=$2
drive_c="$VELT_WINEPREFIX/drive_c"
shots="$drive_c/velt"
show_exe="$(cd "$win" && pwd)/tests/velt_show.exe"

fail() { echo "demo: FAILED: $*" >&2; exit 1; }

# velt_show.exe with its CR LF line ends made Unix ones; its exit code kept.
show() { bash scripts/wine-run.sh "$show_exe" "$@" | tr -d '\r'; }

# The Unix path of a C:\ path in the prefix.
unix_path() {
  local p="$drive_c/${1#C:\\}"
  echo "${p//\\//}"
}

# box NAME EXIT-CODE [ARGUMENT...]
box() {
  local name=$1; shift
  show box "C:\\velt\\$name.bmp" "$@" || fail "the stub's box for $name did not appear as expected"
  if /usr/bin/convert "$shots/$name.bmp" "$out/$name.png" 2>/dev/null; then
    echo "  screenshot: $out/$name.png"
  fi
  echo
}

# Installs, shows and uninstalls one example. CLASSES: HKEY_CLASSES_ROOT keys
# its associations make.
round_trip() {
  local example=$1 dir=$2 key=$3; shift 3
  local classes=("$@")
  local unix
  unix=$(unix_path "$dir")

  show shortcuts >"$out/$example-shortcuts-before.txt" || fail "the shortcuts cannot be listed"

  echo "> $example-setup.exe /a /d:\"$dir\""
  # Volume files go beside the installer, where it looks for them.
  rm -f "$shots"/*.VLT
  for volume in "$out/$example-setup"*.VLT; do
    if [ -f "$volume" ]; then cp "$volume" "$shots/"; fi
  done
  set +e
  bash scripts/wine-run.sh "$out/$example-setup.exe" /a "/d:$dir"
  local code=$?
  set -e
  echo "  exit code $code"
  [ "$code" = 0 ] || fail "$example-setup.exe ended with exit code $code, expected 0 (success)"
  [ -d "$unix" ] || fail "$example-setup.exe created no $dir"
  echo "  installed under $dir:"
  (cd "$unix" && find . -type f | sort | sed 's|^\./|    |')
  local log
  log=$(find "$unix" -name Install.LOG | head -n 1)
  if [ -n "$log" ]; then
    echo "  Install.LOG:"
    sed 's/\r$//; s/^/    /' "$log"
  fi
  echo
  show registration "$key" "${classes[@]}" ||
    fail "$example-setup.exe did not register \"$key\" completely"
  echo
  show shortcuts >"$out/$example-shortcuts-installed.txt" || fail "the shortcuts cannot be listed"
  local made
  made=$(LC_ALL=C comm -13 "$out/$example-shortcuts-before.txt" "$out/$example-shortcuts-installed.txt")
  echo "  shortcuts made:"
  if [ -n "$made" ]; then
    sed 's/^/    /' <<<"$made"
  else
    echo "    (none)"
  fi
  echo

  echo "== uninstalling $key automatically, with the key's QuietUninstallString"
  show uninstall "$key" "${classes[@]}" || fail "the uninstallation of \"$key\" left something behind"
  show shortcuts >"$out/$example-shortcuts-after.txt" || fail "the shortcuts cannot be listed"
  local left
  left=$(LC_ALL=C comm -12 "$out/$example-shortcuts-after.txt" <(printf '%s\n' "$made"))
  if [ -n "$made" ]; then
    if [ -n "$left" ]; then
      sed 's/^/    left: /' <<<"$left" >&2
      fail "the uninstaller left shortcuts of \"$key\""
    fi
    echo "  the $(wc -l <<<"$made") shortcuts made are gone"
  fi
  [ ! -e "$unix" ] || { find "$unix" | sed 's/^/    left: /' >&2; fail "$dir is still there"; }
  echo "  $dir is gone"
  echo
}

echo "== the bare stub"
box no-archive 1620
box bad-switch 1639 /ab

echo "== installing the examples in automatic mode, then uninstalling them"
round_trip minimal 'C:\Demo\Hello' "Hello"
round_trip full 'C:\Demo\Full' "Velt Demo" \
  .vdemo VeltDemo.Document 'VeltDemo.Document\shell\open\command'
echo "== the demo ran through"
