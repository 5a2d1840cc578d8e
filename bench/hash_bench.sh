#!/usr/bin/env bash
# Times one SHA-256 pass over a 1 GB file of random bytes in four ways: `openssl dgst -sha256`,
# coreutils `sha256sum`, Qt's QCryptographicHash and our libcrypto EVP hasher (the last two
# through build/bench/tesselon_hash_bench). Prints each way's median wall time and throughput,
# and checks that all four give the same digest.
#
#   bench/hash_bench.sh
#   RUNS=7 SIZE_BYTES=200000000 BENCH_DIR=/dev/shm bench/hash_bench.sh
#
# Environment: RUNS (runs per way, 5), SIZE_BYTES (1e9), BENCH_DIR ($TMPDIR or /tmp),
# HASH_BENCH (the program; build/bench/tesselon_hash_bench, built first).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
program="${HASH_BENCH:-$root/build/bench/tesselon_hash_bench}"
runs="${RUNS:-5}"
size_bytes="${SIZE_BYTES:-1000000000}"
bench_dir="${BENCH_DIR:-${TMPDIR:-/tmp}}"

# The benchmark programs are built only when asked for.
[ -n "${HASH_BENCH:-}" ] || "$root/scripts/build.sh" -DTESSELON_BUILD_BENCH=ON

work="$(mktemp -d "$bench_dir/tesselon-hash-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
file="$work/random.bin"
head -c "$size_bytes" /dev/urandom >"$file"
cat "$file" >/dev/null  # in the page cache, as right after a copy: the hashing is measured

declare -A command=(
  [openssl]="openssl dgst -sha256 -r '$file'"
  [sha256sum]="sha256sum '$file'"
  [qt]="'$program' qt '$file'"
  [evp]="'$program' evp '$file'"
)
ways=(openssl sha256sum qt evp)

# Runs way $1 once; appends its wall time to $work/$1.times and its digest to $work/$1.digest.
measure() {
  local start end out
  start=$(date +%s%N)
  out="$(bash -c "${command[$1]}")"
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }' >>"$work/$1.times"
  # openssl -r and sha256sum print the digest first; our program prints it last.
  case $1 in
    qt | evp) echo "${out##* }" ;;
    *) echo "${out%% *}" ;;
  esac >>"$work/$1.digest"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The ways run in turn, round after round, the order rotating so that none always goes first.
for (( i = 0; i < runs; i++ )); do
  for (( j = 0; j < ${#ways[@]}; j++ )); do
    measure "${ways[$(( (i + j) % ${#ways[@]} ))]}"
  done
done

printf 'SHA-256 of %s bytes (page cache), median of %s runs\n' "$size_bytes" "$runs"
printf '%-10s %9s %9s %9s  %s\n' way seconds 'GB/s' 'vs evp' runs
evp_median="$(median "$work/evp.times")"
for way in "${ways[@]}"; do
  m="$(median "$work/$way.times")"
  printf '%-10s %9.3f %9.2f %9.2f  %s\n' "$way" "$m" \
    "$(awk -v b="$size_bytes" -v t="$m" 'BEGIN { print b / t / 1e9 }')" \
    "$(awk -v a="$m" -v b="$evp_median" 'BEGIN { print a / b }')" \
    "$(paste -sd' ' "$work/$way.times")"
done

if [ "$(cat "$work"/*.digest | sort -u | wc -l)" -ne 1 ]; then
  echo "the ways disagree on the digest:" >&2
  for way in "${ways[@]}"; do echo "$way: $(sort -u "$work/$way.digest" | paste -sd' ')" >&2; done
  exit 1
fi
echo "all four ways give $(head -1 "$work/evp.digest")"
