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
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

step() { printf '\n== %s\n' "$*"; }

step "build and test (build/)"
"$root/scripts/build.sh"
(cd "$root/build" && ctest --output-on-failure --parallel "$jobs")

step "build and test with ASan and UBSan (build-asan/)"
BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DTESSELON_SANITIZE=ON
(cd "$root/build-asan" &&
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --output-on-failure --parallel "$jobs")

step "build and test with ThreadSanitizer (build-tsan/)"
BUILD_DIR="$root/build-tsan" "$root/scripts/build.sh" -DTESSELON_SANITIZE=thread
# Left out here, as they ran above: the kill -9 and power-cut rounds, whose children die before
# they could report anything, and the runs of tens of thousands of pieces or of a terminal's
# drawing, which take minutes under the sanitizer and share no thread the others do not.
tsan_slow='KilledSplit|KilledJoin|KilledResplit|MoreThan32767|CliOnATerminal'
(cd "$root/build-tsan" &&
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
  ctest --output-on-failure --parallel "$jobs" -E "$tsan_slow")

step "fuzz targets over their seeds (build-fuzz/)"
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTESSELON_FUZZ=ON -DTESSELON_TESTS=OFF >/dev/null
cmake --build "$root/build-fuzz" --target fuzzers --parallel
(cd "$root/build-fuzz" && ctest --output-on-failure --parallel "$jobs")
