#!/usr/bin/env bash
# The scale tests: installations of 50,000 small files, of one file of 1 GiB
# and of 100 languages of 100 strings, each installed and uninstalled under
# Wine, with the peak memory of every installer and uninstaller run printed
# ("[ scale    ] ...: peak_ws_kib= peak_private_kib="). They take minutes and
# about 3 GiB of disk, so the suite (scripts/test.sh) leaves them out: only a
# tree configured with VELT_SCALE_TESTS=ON registers them, with the ctest
# label "scale".
#
# Usage: scripts/scale.sh [BUILD_DIR] [CTEST_ARG...]   (default build/scale)
#   e.g. scripts/scale.sh build/scale -R FiftyThousand
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/scale}
shift || true

cmake --preset win32 -B "$build" -DVELT_SCALE_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target velt-stub velt_scale_tests
# The tests are discovered when ctest runs them (DISCOVERY_MODE PRE_TEST).
bash scripts/with-wine.sh "$build" \
  ctest --test-dir "$build" -L scale --output-on-failure -V "$@"
