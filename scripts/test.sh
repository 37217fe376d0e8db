#!/usr/bin/env bash
# The whole test suite: the include order of the rooms, host tests (plain and
# under ASan + UBSan), the release archives with a check of the .deb, then the
# Windows and end-to-end tests under Wine in a scratch prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== include order"
bash scripts/check-includes.sh

bash scripts/setup.sh

echo "== build"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
cmake --preset host-asan >/dev/null
cmake --build --preset host-asan -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"

# Host tests that work on the real stub find it here.
export VELT_STUB_EXE=$PWD/build/win32/velt-stub.exe

echo "== host tests"
ctest --preset host -j "$jobs"

echo "== host tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset host-asan -j "$jobs"

echo "== fuzz targets, 20 s each"
bash scripts/fuzz.sh 20

echo "== release archives: veltpack and the stub alone, packed; the .deb unpacked and used"
bash scripts/dist.sh

echo "== Windows and end-to-end tests under Wine"
# A test program that fails is run once more: under parallel load Wine has
# been seen to crash a test process once at exit after all of its tests had
# passed. A real failure fails twice and still fails the suite; the first
# failure stays visible in the output.
bash scripts/with-wine.sh build/win32 \
  ctest --test-dir build/win32 --output-on-failure -j 4 --repeat until-pass:2
