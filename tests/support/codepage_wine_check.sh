#!/usr/bin/env bash
# Holds the Windows code page backend to the Linux one: builds the code page table program
# (codepage_table_main.cpp) twice, with g++ over iconv and with MinGW-w64 over code page 932,
# runs the Windows one under Wine in a fresh prefix, and compares the two tables line by line.
# Exit status 0 when they agree, 1 when they differ (the first differences are shown), 77 when
# MinGW-w64 or Wine is missing. Everything it makes goes into one temporary folder, removed at
# the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
mingw="${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
# Debian puts the 64-bit loader outside PATH.
wine="${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
if ! command -v "$mingw" >/dev/null || [ ! -x "$wine" ]; then
  echo "codepage_wine_check: needs $mingw and wine64" >&2
  exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/codepage-wine.XXXXXX")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  # The prefix's server first, so that nothing of it writes into the folder being removed.
  WINEPREFIX="$work/prefix" "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

sources=(platform/codepage_core.cpp tests/support/codepage_table.cpp
         tests/support/codepage_table_main.cpp)
cd "$root"
"${CXX:-g++}" -std=c++20 -O2 -Wall -Wextra -Werror -I. "${sources[@]}" platform/codepage_iconv.cpp \
  -o "$work/codepage_table"
"$mingw" -std=c++20 -O2 -Wall -Wextra -Werror -static -I. "${sources[@]}" \
  platform/codepage_windows.cpp -o "$work/codepage_table.exe"

"$work/codepage_table" "$work/linux.txt"
"$wine" wineboot -i >/dev/null 2>&1
"$wine" "$work/codepage_table.exe" "$work/windows.txt"

lines=$(wc -l <"$work/linux.txt")
if cmp -s "$work/linux.txt" "$work/windows.txt"; then
  echo "codepage_wine_check: $lines cases, the same on Linux and under Wine"
  echo "  $(sha256sum <"$work/linux.txt" | cut -d' ' -f1)"
  exit 0
fi
echo "codepage_wine_check: Linux and Wine differ (< Linux, > Wine):"
diff "$work/linux.txt" "$work/windows.txt" | head -40 || true
exit 1
