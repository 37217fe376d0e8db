#!/usr/bin/env bash
# The main job: installs what is needed, builds both trees, and runs the stub
# under Wine (headless) to show what it does today: without an archive, with a
# bad switch, and as uninstaller without a product name. Prints each box's
# text and saves screenshots to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

out=$PWD/build/demo
mkdir -p "$out"
cat >"$out/run.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
out=$1
shots="$VELT_WINEPREFIX/drive_c/velt"
run() {
  local name=$1; shift
  bash scripts/wine-run.sh "$PWD/build/win32/tests/velt_show.exe" "C:\\velt\\$name.bmp" "$@"
  /usr/bin/convert "$shots/$name.bmp" "$out/$name.png" 2>/dev/null && echo "  screenshot: build/demo/$name.png" && echo
}
run no-archive
run bad-switch /ab
run uninstall-without-name /u
INNER
echo
echo "== velt-stub.exe under Wine"
bash scripts/with-wine.sh build/win32 bash "$out/run.sh" "$out"
