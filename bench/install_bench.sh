#!/usr/bin/env bash
# The installation benchmark: under one Wine test run, the silent install time
# of a corpus of a few hundred files next to the write floor (the same tree
# written from memory by a small Windows program), medians of interleaved runs.
# Prints figures; asserts nothing; not part of the test suite.
#
# Usage: bench/install_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR: a win32 tree with write_floor.exe built (default build/win32)
#   RUNS:      interleaved runs (default 7)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build/win32}" && pwd)
runs=${2:-7}
program="$build/bench/write_floor.exe"
if [ ! -f "$program" ]; then
  echo "install_bench: $program is missing; build the win32 tree first" >&2
  exit 2
fi
exec bash "$here/scripts/with-wine.sh" "$build" bash "$here/scripts/wine-run.sh" "$program" "$runs"
