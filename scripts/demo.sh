#!/usr/bin/env bash
# The main job: installs what is needed, builds both trees, builds the example
# installers with veltpack and installs them under Wine (headless), showing
# what happened. Also shows what the bare stub says without an archive and
# with a bad switch. Screenshots go to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

out=$PWD/build/demo
mkdir -p "$out"
export VELT_STUB_EXE=$PWD/build/win32/velt-stub.exe

echo
echo "== veltpack: building the examples"
for example in minimal full; do
  build/host/veltpack build "examples/$example/project.toml" -o "$out/$example-setup.exe"
done
echo
build/host/veltpack inspect "$out/minimal-setup.exe" | head -n 40

cat >"$out/run.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
out=$1
drive_c="$VELT_WINEPREFIX/drive_c"
shots="$drive_c/velt"

show() {
  local name=$1; shift
  bash scripts/wine-run.sh "$PWD/build/win32/tests/velt_show.exe" "C:\\velt\\$name.bmp" "$@"
  /usr/bin/convert "$shots/$name.bmp" "$out/$name.png" 2>/dev/null && echo "  screenshot: build/demo/$name.png" && echo
}

install() {
  local example=$1 dir=$2
  echo "> $example-setup.exe /a /d:\"$dir\""
  # Volume files go beside the installer, where it looks for them.
  for volume in "$out"/*.VLT; do
    if [ -f "$volume" ]; then cp "$volume" "$shots/"; fi
  done
  set +e
  bash scripts/wine-run.sh "$out/$example-setup.exe" /a "/d:$dir"
  local code=$?
  set -e
  echo "  exit code $code (the installer's only exit code; success is judged by what it placed)"
  local unix="$drive_c/${dir#C:\\}"
  unix=${unix//\\//}
  echo "  installed under $dir:"
  (cd "$unix" && find . -type f | sort | sed 's|^\./|    |')
  local log
  log=$(find "$unix" -name Install.LOG | head -n 1)
  if [ -n "$log" ]; then
    echo "  Install.LOG:"
    sed 's/\r$//; s/^/    /' "$log"
  fi
  echo
}

echo "== the bare stub"
show no-archive
show bad-switch /ab

echo "== installing the examples in automatic mode"
install minimal 'C:\Demo\Hello'
install full 'C:\Demo\Full'
INNER
echo
echo "== under Wine"
bash scripts/with-wine.sh build/win32 bash "$out/run.sh" "$out"
