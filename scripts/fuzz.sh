#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 30) on its
# seeds and its own growing corpus. Fails when any target finds a crash, a
# leak or a timeout; the input that did it is kept beside the programs.
#   scripts/fuzz.sh [SECONDS]      build directory: $VELT_FUZZ_BUILD or build/fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=${VELT_FUZZ_BUILD:-build/fuzz}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELT_FUZZ=ON >/dev/null
cmake --build "$build" --target velt_fuzzers

dir="$build/tests/fuzz"
status=0
found=0
for fuzzer in "$dir"/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  found=1
  name=$(basename "$fuzzer")
  corpus="$dir/corpus/$name"
  seeds="$dir/seeds/$name"
  mkdir -p "$corpus" "$seeds"
  echo "== $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$dir/$name-" "$corpus" "$seeds"; then
    echo "fuzz: $name failed; the input is in $dir/$name-*" >&2
    status=1
  fi
done
if [ "$found" -eq 0 ]; then
  echo "fuzz: no fuzz targets were built in $dir" >&2
  exit 1
fi
exit $status
