#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan, UBSan, libFuzzer) in build-fuzz/ and runs every
# target for a bounded time, each from its seeds and what earlier runs kept, then prints per
# target the time run, the executions reached and whether it broke.
#
# Usage: fuzz/run_fuzzers.sh [SECONDS_PER_TARGET] [TARGET...]   (default 60 seconds, all)
# Inputs that break a property land in build-fuzz/fuzz/long/<target>/artifacts/; kept inputs in
# build-fuzz/fuzz/long/<target>/corpus/ (never among the seeds of fuzz/corpus/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTESSELON_FUZZ=ON -DTESSELON_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers --parallel

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

status=0
printf '%-20s %8s %12s %10s  %s\n' target seconds executions exec/s result
for t in "${targets[@]}"; do
  work="$build/fuzz/long/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  log="$work/last.log"
  start=$(date +%s)
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    result=ok
  else
    result="BROKE (see $log)"
    status=1
  fi
  took=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf '%-20s %8s %12s %10s  %s\n' "$t" "$took" "${runs:-?}" "${rate:-?}" "$result"
done
exit $status
