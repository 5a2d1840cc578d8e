#!/usr/bin/env bash
# Pieces carried between the systems: a chain split by the Linux tesselon-cli is joined by the
# Windows tesselon-cli.exe under Wine, and one split by the .exe is joined by the Linux program,
# each back to the source byte for byte; the two programs' pieces, checksum files and restore
# scripts of the same source must be the same bytes. Japanese names included (Windows-31J in the
# headers and the cmd script).
#   TESSELON_LINUX_CLI  the Linux program (build/cli/tesselon-cli unless given)
#   TESSELON_CLI_EXE    the Windows program (build-windows/cli/tesselon-cli.exe unless given)
# Exit status 0 when every case agrees, 1 when one does not, 77 when a program or Wine is
# missing (skipped, with a line saying why).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux_cli="${TESSELON_LINUX_CLI:-$root/build/cli/tesselon-cli}"
exe="${TESSELON_CLI_EXE:-$root/build-windows/cli/tesselon-cli.exe}"
if [ ! -f "$exe" ]; then
  echo "wine_chain_exchange: skipped: no tesselon-cli.exe at $exe (the Windows build makes none yet)"
  exit 77
fi
if [ ! -x "$linux_cli" ]; then
  echo "wine_chain_exchange: skipped: no tesselon-cli at $linux_cli (build it first)"
  exit 77
fi
# shellcheck source=tests/cli_e2e/wine_common.sh
. "$root/tests/cli_e2e/wine_common.sh"

failed=0
cases=0
fail() {
  echo "  FAILED: $*" >&2
  failed=$((failed + 1))
}

# One case: NAME SIZE [SPLIT OPTIONS...]. The source is split by both programs into folders of
# their own, each set is joined by the other program, and the sets are compared.
exchange_case() {
  local name="$1" size="$2"
  shift 2
  local here="$work/case$cases"
  cases=$((cases + 1))
  mkdir -p "$here/linux" "$here/windows"
  head -c "$size" /dev/urandom >"$here/source"
  cp "$here/source" "$here/linux/$name"
  cp "$here/source" "$here/windows/$name"
  (cd "$here/linux" && LC_ALL=C "$linux_cli" split -q "$@" -- "$name") ||
    { fail "$name: the Linux split"; return; }
  (cd "$here/windows" && "$wine" "$exe" split -q "$@" -- "$name") >"$here/wine.log" 2>&1 ||
    { fail "$name: the split under Wine"; cat "$here/wine.log" >&2; return; }
  # The same source, the same options: the same files, byte for byte.
  if ! diff -r "$here/linux/tesselon" "$here/windows/tesselon" >"$here/diff.log" 2>&1; then
    fail "$name: the two systems' sets differ"
    head -20 "$here/diff.log" >&2
  fi
  # The join starts at the chain's first piece (the one that begins with TSB), or at the checksum
  # file of raw pieces.
  local first="$name.sha256" piece
  for piece in "$here/linux/tesselon"/*; do
    [ "$(head -c 3 "$piece")" != TSB ] || first="$(basename "$piece")"
  done
  # Linux's pieces joined under Wine; Windows' pieces joined on Linux.
  (cd "$here/linux/tesselon" && "$wine" "$exe" join -q -o "$(wine_path "$here/from-linux")" \
    "$first") >"$here/wine.log" 2>&1 || { fail "$name: the join under Wine"; cat "$here/wine.log" >&2; }
  (cd "$here/windows/tesselon" && LC_ALL=C "$linux_cli" join -q -o "$here/from-windows" "$first") ||
    fail "$name: the Linux join"
  cmp -s "$here/source" "$here/from-linux" || fail "$name: Linux's pieces joined under Wine differ"
  cmp -s "$here/source" "$here/from-windows" || fail "$name: Windows' pieces joined on Linux differ"
  [ "$failed" -ne 0 ] || echo "  exchanged: $name ($size bytes $*)"
}

echo "wine_chain_exchange: $linux_cli and $exe"
exchange_case movie.avi 450000
exchange_case data.bin 5000 -s 1 --recovery 2
exchange_case raw.bin 4321 -s 1 --self-restoring
exchange_case "表示.txt" 2500 -s 1 --prefix "ｶﾅ表_"
exchange_case "ﾃｽﾃｽ.zip" 1200 -s 1
if [ "$failed" -ne 0 ]; then
  echo "wine_chain_exchange: $failed failures in $cases cases" >&2
  exit 1
fi
echo "wine_chain_exchange: all $cases cases the same on both systems"
