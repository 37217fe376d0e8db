#!/usr/bin/env bash
# Builds both trees: build/host (portable libraries, host tests) and
# build/win32 (the stub velt-stub.exe, Windows tests).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/setup.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
