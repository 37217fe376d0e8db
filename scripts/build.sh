#!/usr/bin/env bash
# Builds both trees: build/host (portable libraries, host tests) and
# build/win32 (the stub velt-stub.exe, Windows tests).
#   scripts/build.sh          everything, tests and benchmarks included
#   scripts/build.sh --tool   only veltpack and the stub, for packagers and CI
#                             images: build/tool-win32 (velt-stub.exe,
#                             veltpack.exe) and build/tool-host (veltpack,
#                             which finds the stub there)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
case "${1:-}" in
  "") ;;
  --tool)
    bash scripts/setup.sh
    cmake --preset tool-win32 >/dev/null
    cmake --build --preset tool-win32 -j "$jobs"
    cmake --preset tool-host >/dev/null
    cmake --build --preset tool-host -j "$jobs"
    echo "veltpack: build/tool-host/veltpack, build/tool-win32/veltpack.exe; stub: build/tool-win32/velt-stub.exe"
    exit 0 ;;
  *) echo "usage: scripts/build.sh [--tool]" >&2; exit 2 ;;
esac
bash scripts/setup.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
