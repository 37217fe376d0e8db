#!/usr/bin/env bash
# The demo on built trees: builds the example installers with veltpack, shows
# what `veltpack inspect` sees in the minimal one, and then, under Wine and
# headless (tests/demo/under_wine.sh), shows the bare stub's boxes and installs
# and uninstalls both examples, then takes a picture of every screen
# (scripts/screenshots.sh) into OUT_DIR/screens. scripts/demo.sh runs it
# after building.
#
# Usage: tests/demo/run.sh HOST_BUILD WIN32_BUILD OUT_DIR
#   e.g. tests/demo/run.sh build/host build/win32 build/demo
# Ends with a non-zero exit code, and says why, when any step goes wrong.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -eq 3 ] || { echo "usage: tests/demo/run.sh HOST_BUILD WIN32_BUILD OUT_DIR" >&2; exit 2; }
host=$1 win=$2 shown=${3%/}
mkdir -p "$3"
out=$(cd "$3" && pwd)

fail() { echo "demo: FAILED: $*" >&2; exit 1; }
for f in "$host/veltpack" "$win/velt-stub.exe" "$win/tests/velt_show.exe" "$win/tests/velt_screens.exe"; do
  [ -f "$f" ] || fail "$f is missing; build the trees first (bash scripts/build.sh)"
done
win=$(cd "$win" && pwd)
export VELT_STUB_EXE=$win/velt-stub.exe

echo
echo "== veltpack: building the examples"
rm -f "$out"/*.exe "$out"/*.VLT
for example in minimal full; do
  echo "> veltpack build examples/$example/project.toml -o $shown/$example-setup.exe"
  "$host/veltpack" build "examples/$example/project.toml" -o "$shown/$example-setup.exe" ||
    fail "veltpack could not build examples/$example"
  "$host/veltpack" verify "$out/$example-setup.exe" >/dev/null ||
    fail "veltpack verify finds $example-setup.exe unsound"
  echo
done
echo "> veltpack inspect $shown/minimal-setup.exe"
"$host/veltpack" inspect "$shown/minimal-setup.exe" >"$out/minimal-inspect.txt" ||
  fail "veltpack inspect cannot read minimal-setup.exe"
head -n 40 "$out/minimal-inspect.txt"
echo "  ... (the whole listing is in $shown/minimal-inspect.txt)"

echo
echo "== under Wine"
bash scripts/with-wine.sh "$win" bash tests/demo/under_wine.sh "$win" "$out"

echo
echo "== a picture of every screen, in English and in German (scripts/screenshots.sh)"
bash scripts/screenshots.sh "$out/screens" "$host" "$win" >"$out/screens.log" 2>&1 || {
  cat "$out/screens.log" >&2
  fail "the pictures of the screens could not all be taken"
}
tail -n 1 "$out/screens.log"
if ! diff -rq docs/images "$out/screens" >/dev/null 2>&1; then
  echo "  (they differ from docs/images in:"
  { diff -rq docs/images "$out/screens" 2>/dev/null || true; } | sed 's/^/    /'
  echo "   the progress pictures show whichever file was being placed; compare the"
  echo "   others, and commit new ones with bash scripts/screenshots.sh)"
fi
