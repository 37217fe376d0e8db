#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 30) on its
# seeds and its own growing corpus, several at once (VELT_FUZZ_JOBS, default
# the number of cores). Fails when any target finds a crash, a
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
# The targets run side by side, as many at once as the machine has cores;
# each one's output goes to its own log, printed when it ends.
jobs=${VELT_FUZZ_JOBS:-$(nproc)}
logs="$dir/logs"
mkdir -p "$logs"
run_one() {
  local fuzzer=$1 name corpus seeds
  name=$(basename "$fuzzer")
  corpus="$dir/corpus/$name"
  seeds="$dir/seeds/$name"
  mkdir -p "$corpus" "$seeds"
  if "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$dir/$name-" "$corpus" "$seeds" \
      >"$logs/$name.log" 2>&1; then
    echo "== $name for ${seconds}s: $(grep -m1 '^stat::number_of_executed_units' "$logs/$name.log" |
      awk '{print $2}') executions, no finding"
  else
    cat "$logs/$name.log"
    echo "fuzz: $name failed; the input is in $dir/$name-*" >&2
    return 1
  fi
}
fuzzers=()
for fuzzer in "$dir"/*_fuzz; do
  [ -x "$fuzzer" ] && fuzzers+=("$fuzzer")
done
if [ "${#fuzzers[@]}" -eq 0 ]; then
  echo "fuzz: no fuzz targets were built in $dir" >&2
  exit 1
fi
status=0
pids=()
for fuzzer in "${fuzzers[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || status=1; done
  run_one "$fuzzer" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
exit $status
