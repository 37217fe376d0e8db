#!/usr/bin/env bash
# Pictures of every screen a user can meet, in English and in German, as PNG
# files for the user's guide: the full example is built with a password and a
# folder of small data files (so that the progress dialog stays up long
# enough to be seen with a file's status line), installed interactively under
# Wine through the GUI robot (tests/demo/screens.cpp) with its volume files
# missing at first, and uninstalled; then the stub's error boxes. Every
# picture is the screen cut to the window it shows (the language dialog:
# the whole screen, over the background, at half size), as an 8-bit palette
# PNG without time stamps, so that an unchanged screen gives the same file
# (the progress pictures show whichever file was being placed, and differ
# from run to run). A picture of one colour only is a failure.
#
# Usage: scripts/screenshots.sh [OUT_DIR [HOST_BUILD WIN32_BUILD]]
#   OUT_DIR defaults to docs/images, the builds to build/host and build/win32.
# Needs the built trees (bash scripts/build.sh). Ends with a non-zero exit
# code, and says why, when a screen did not come or a picture is blank.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "screenshots: FAILED: $*" >&2; exit 1; }
convert=/usr/bin/convert
identify=/usr/bin/identify

if [ "${1:-}" = --under-wine ]; then
  # Inside the Wine session of scripts/with-wine.sh: WIN32_BUILD WORK OUT.
  win=$2 work=$3 out=$4
  drive_c=$VELT_WINEPREFIX/drive_c
  screens=$drive_c/screens
  mkdir -p "$screens/setup" "$screens/volumes" "$screens/shots"
  cp "$work/build/velt-demo-setup.exe" "$work/damaged-setup.exe" "$screens/setup/"
  cp "$work/build/"*.VLT "$screens/volumes/"
  [ -z "${VELT_WINE_UID:-}" ] || chown -R "$VELT_WINE_UID:$VELT_WINE_GID" "$screens"
  shots_exe=$win/tests/velt_screens.exe
  for language in English Deutsch; do
    echo "== $language"
    rm -f "$screens/setup/"*.VLT
    bash scripts/wine-run.sh "$shots_exe" install 'C:\screens\shots' "$language" \
      'C:\screens\setup\velt-demo-setup.exe' 'C:\screens\volumes' velt | tr -d '\r' ||
      fail "the $language installation did not show every screen"
  done
  echo "== error boxes"
  bash scripts/wine-run.sh "$shots_exe" errors 'C:\screens\shots' 'C:\velt\velt-stub.exe' \
    'C:\screens\setup\damaged-setup.exe' | tr -d '\r' || fail "an error box did not come"

  mkdir -p "$out"
  for bmp in "$screens/shots/"*.bmp; do
    name=$(basename "$bmp" .bmp)
    png=$out/$name.png
    case $name in
      *-language) "$convert" "$bmp" -resize 50% -dither None -colors 256 -strip "PNG8:$png" ;;
      *) "$convert" "$bmp" -strip "PNG8:$png" ;;
    esac
    colours=$("$identify" -format '%k' "$png")
    [ "$colours" -gt 1 ] || fail "$png is blank (one colour)"
  done
  exit 0
fi

out=${1:-docs/images}
host=${2:-build/host} win=${3:-build/win32}
for f in "$host/veltpack" "$win/velt-stub.exe" "$win/tests/velt_screens.exe"; do
  [ -f "$f" ] || fail "$f is missing; build the trees first (bash scripts/build.sh)"
done
for tool in "$convert" "$identify"; do
  [ -x "$tool" ] || fail "$tool is missing (imagemagick; run scripts/setup.sh)"
done

# The full example, with a password and a folder of data files.
work=$PWD/build/screens
rm -rf "$work"
mkdir -p "$work"
cp -r examples/full "$work/project"
mkdir -p "$work/project/files/data"
for i in $(seq -w 1 3000); do
  printf 'Velt Demo data file %s\r\n' "$i" >"$work/project/files/data/blob$i.bin"
done
project=$work/project/project.toml
sed -i 's/^max_size = "1 KB"/max_size = "8 KB"/' "$project"
cat >>"$project" <<'EOF'

[installer]
password = "velt"

[[files]]
source = "files/data/*.bin"
destination = 'data\samples and examples\a folder with a rather long name\'
EOF
mkdir -p "$work/build"
"$host/veltpack" build "$project" -o "$work/build/velt-demo-setup.exe" >/dev/null ||
  fail "veltpack could not build the pictures' project"

# A damaged copy: one byte of the settings block changed, which follows the
# archive header and its table of file sizes at the start of the installer's
# ".velt" section.
cp "$work/build/velt-demo-setup.exe" "$work/damaged-setup.exe"
section=$(i686-w64-mingw32-objdump -h "$work/damaged-setup.exe" | awk '$2 == ".velt" { print $6 }')
[ -n "$section" ] || fail "the built installer has no .velt section"
count=$(od -An -tu4 -j $((16#$section + 24)) -N4 "$work/damaged-setup.exe" | tr -d ' ')
offset=$((16#$section + 36 + 4 * count + 40))
byte=$(od -An -tu1 -j "$offset" -N1 "$work/damaged-setup.exe" | tr -d ' ')
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" |
  dd of="$work/damaged-setup.exe" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$work/build/velt-demo-setup.exe" "$work/damaged-setup.exe" && fail "the damaged copy is unchanged"

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/*.png
bash scripts/with-wine.sh "$win" bash scripts/screenshots.sh --under-wine "$(cd "$win" && pwd)" "$work" "$out"
echo "screenshots: $(ls "$out"/*.png | wc -l) pictures in $out"
