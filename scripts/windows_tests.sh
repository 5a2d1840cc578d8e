#!/usr/bin/env bash
# Builds the core for Windows with MinGW-w64 (cmake/mingw-w64-x86_64.cmake) into build-windows/
# (or the folder named by BUILD_DIR) and runs its test runner, tesselon_windows_tests.exe, under
# Wine in a fresh Wine prefix of its own, which it removes afterwards; then holds the Windows code
# page backend to the Linux one (tests/support/codepage_wine_check.sh). The arguments go to the
# configuration (-DCMAKE_CXX_COMPILER_LAUNCHER=ccache, ...); JOBS=N limits the build's jobs,
# GTEST_FILTER=... picks tests.
# It installs nothing: scripts/install-deps.sh does. It fails when a test fails, and writes the
# counts ("N passed of N", with skips) to summary.txt in the build folder for test.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-windows}"

# Debian puts the 64-bit loader beside the `wine` wrapper, which looks for a 32-bit Wine first.
wine="$(command -v wine64 || true)"
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || true
for tool in x86_64-w64-mingw32-g++-posix "$wine" wineserver; do
  if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
    echo "windows_tests.sh: ${tool:-wine64} is missing; scripts/install-deps.sh installs it" >&2
    exit 1
  fi
done

started=$SECONDS
# The build type of the Linux suite (scripts/build.sh): the same optimisation, the same checks.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null
cmake --build "$build" --parallel ${JOBS:-} --target tesselon_tests
built=$SECONDS

# A prefix of its own: nothing of the user's Wine is read or changed, and two runs at once do
# not share a Wine. No Mono or Gecko (their install would ask), no debug channels, no display.
tmp="$(mktemp -d)"
export WINEPREFIX="$tmp/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINELOADER="$wine"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true  # this prefix's server only
  wineserver -w 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
if ! "$wine" wineboot -i >"$tmp/wineboot.log" 2>&1; then
  cat "$tmp/wineboot.log" >&2
  echo "windows_tests.sh: wineboot could not make the Wine prefix" >&2
  exit 1
fi
booted=$SECONDS

# The end-to-end cases of tesselon-cli (tests/cli_e2e/) run against the Windows build's program
# once it makes one; until then they skip.
exe="$build/cli/tesselon-cli.exe"
[ ! -f "$exe" ] || export TESSELON_CLI="$exe"

# GoogleTest's own lines, kept to count the results.
status=0
"$wine" "$build/tesselon_windows_tests.exe" 2>&1 | tee "$tmp/run.log" || status=$?
count() { grep -Eo "^\[  $1 *\] [0-9]+ tests?" "$tmp/run.log" | grep -Eo '[0-9]+' | tail -1 || true; }
ran="$(grep -Eo '^\[==========\] [0-9]+ tests? from' "$tmp/run.log" | grep -Eo '[0-9]+' | head -1 ||
  true)"
passed="$(count PASSED)" failed="$(count FAILED)" skipped="$(count SKIPPED)"
note="${passed:-0} passed"
[ -z "$skipped" ] || note+=", $skipped skipped"
[ -z "$failed" ] || note+=", $failed FAILED"
note+=" of ${ran:-0}"
# The Windows-31J backend over code page 932, held to the Linux one (iconv) on every code.
codepage=0
"$root/tests/support/codepage_wine_check.sh" || codepage=$?
[ "$codepage" -eq 0 ] || note+="; code page table FAILED"
# The command line across the systems: the cmd restore script run by Wine's cmd (on the Windows
# program's pieces, or the Linux build's until there is one), and chains carried between the
# Linux and the Windows program. Each says why when it skips (77).
crossing=0
for check in wine_bat_restore.sh wine_chain_exchange.sh; do
  result=0
  if [ -f "$exe" ]; then
    TESSELON_CLI_EXE="$exe" "$root/tests/cli_e2e/$check" || result=$?
  else
    "$root/tests/cli_e2e/$check" || result=$?
  fi
  [ "$result" -eq 0 ] || [ "$result" -eq 77 ] || { crossing=1; note+="; $check FAILED"; }
done
echo "$note" >"$build/summary.txt"
printf '\n== windows_tests.sh: %s under Wine; build %d s, wineboot %d s, tests %d s\n' \
  "$note" "$(( built - started ))" "$(( booted - built ))" "$(( SECONDS - booted ))"
# A run without tests, or one that stopped before its summary, is a failed run.
if [ "$status" -eq 0 ] && [ "${ran:-0}" -gt 0 ] && [ -z "$failed" ] && [ "$codepage" -eq 0 ] &&
  [ "$crossing" -eq 0 ]; then
  exit 0
fi
exit $(( status == 0 ? 1 : status ))
