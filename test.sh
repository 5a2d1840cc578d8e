#!/usr/bin/env bash
# Installs what is missing, builds Tesselon and runs every test through CTest, four ways:
#  1. the suite as the program is built for use (build/);
#  2. the suite once more, everything built with AddressSanitizer and UndefinedBehaviorSanitizer
#     (build-asan/), so that an overrun, a leak or undefined behaviour fails the run;
#  3. the suite once more built with ThreadSanitizer (build-tsan/), so that a data race between
#     the threads of a split or a join (copy workers, the digest and its reader) fails the run;
#  4. every fuzz target briefly over its seeds (build-fuzz/, clang and libFuzzer with the same
#     sanitizers), so that an input that once broke a property fails the run if it breaks it
#     again. fuzz/run_fuzzers.sh runs the targets for longer.
# It ends with one line that sums up every stage it ran: its tests passed, failed and skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

started=$SECONDS
stages=()         # "DIR/ N passed[, N skipped][, N FAILED] of N" for every stage run, in order
passed=0 skipped=0
current=""        # the stage running now
log="$(mktemp)"
# The summary, whichever way the script ends: every stage it ran and its counts, and the stage
# that failed.
summary() {
  local status=$? line
  rm -f "$log"
  line="$(printf '%s; ' "${stages[@]}")"
  line="${line%; }"
  if [ "$status" -eq 0 ]; then
    printf '\n== test.sh: all passed: %d stages, %d tests passed, %d skipped, in %d s (%s)\n' \
      "${#stages[@]}" "$passed" "$skipped" "$(( SECONDS - started ))" "$line"
  else
    printf '\n== test.sh: FAILED in "%s" after %d s; stages run: %s\n' \
      "${current:-the set-up}" "$(( SECONDS - started ))" "${line:-none}"
  fi
}
trap summary EXIT

step() { current="$1"; printf '\n== %s\n' "$1"; }

# run_ctest DIR [VAR=VALUE...] -- [CTEST OPTIONS]: runs the suite in DIR with those variables
# set and notes its counts for the summary.
run_ctest() {
  local dir="$1" counts total=0 failed=0 skips note status=0
  shift
  local env=()
  while [ "$1" != "--" ]; do env+=("$1"); shift; done
  shift
  (cd "$dir" && env "${env[@]}" ctest --output-on-failure --parallel "$jobs" "$@") | tee "$log" ||
    status=$?
  counts="$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)"
  if [ -n "$counts" ]; then
    failed="${counts%% *}"
    total="${counts##* }"
  fi
  skips="$(grep -c '\*\*\*Skipped' "$log" || true)"
  note="${dir#"$root"/}/ $(( total - failed - skips )) passed"
  (( skips == 0 )) || note+=", $skips skipped"
  (( failed == 0 )) || note+=", $failed FAILED"
  stages+=("$note of $total")
  passed=$(( passed + total - failed - skips ))
  skipped=$(( skipped + skips ))
  # A stage without tests is a broken stage, not a passed one.
  (( total > 0 )) || { echo "no tests ran in $dir" >&2; return 1; }
  return "$status"
}

step "build and test (build/)"
"$root/scripts/build.sh" -DTESSELON_TESTS=ON
run_ctest "$root/build" --

step "build and test with ASan and UBSan (build-asan/)"
BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DTESSELON_SANITIZE=ON
run_ctest "$root/build-asan" \
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" --

step "build and test with ThreadSanitizer (build-tsan/)"
BUILD_DIR="$root/build-tsan" "$root/scripts/build.sh" -DTESSELON_SANITIZE=thread
# Left out here, as they ran above: the kill -9 and power-cut rounds, whose children die before
# they could report anything, and the runs of tens of thousands of pieces or of a terminal's
# drawing, which take minutes under the sanitizer and share no thread the others do not.
tsan_slow='KilledSplit|KilledJoin|KilledResplit|MoreThan32767|CliOnATerminal'
run_ctest "$root/build-tsan" \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
  -- -E "$tsan_slow"

step "fuzz targets over their seeds (build-fuzz/)"
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTESSELON_FUZZ=ON -DTESSELON_TESTS=OFF >/dev/null
cmake --build "$root/build-fuzz" --target fuzzers --parallel
run_ctest "$root/build-fuzz" --
current=""
