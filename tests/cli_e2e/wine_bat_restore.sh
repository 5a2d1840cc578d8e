#!/usr/bin/env bash
# The cmd restore script of the self-restoring form, run by Wine's cmd on the pieces beside it:
# the rebuilt file must be the source, byte for byte. The pieces are written by the program
# named by TESSELON_CLI_EXE under Wine when it is given (the Windows build's tesselon-cli.exe),
# else by the Linux build's tesselon-cli (TESSELON_LINUX_CLI, or build/cli/tesselon-cli).
# cmd reads a script in the console's code page, 932 on a Japanese Windows: Wine runs in a
# Japanese locale, so that the Windows-31J names of the script reach the files.
# Exit status 0 when every case restores, 1 when one does not, 77 when Wine or the program is
# missing (skipped, with a line saying why).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux_cli="${TESSELON_LINUX_CLI:-$root/build/cli/tesselon-cli}"
exe="${TESSELON_CLI_EXE:-}"
if [ -n "$exe" ] && [ ! -f "$exe" ]; then
  echo "wine_bat_restore: skipped: no tesselon-cli.exe at $exe"
  exit 77
fi
if [ -z "$exe" ] && [ ! -x "$linux_cli" ]; then
  echo "wine_bat_restore: skipped: no tesselon-cli at $linux_cli (build it first)"
  exit 77
fi
# shellcheck source=tests/cli_e2e/wine_common.sh
. "$root/tests/cli_e2e/wine_common.sh"

# split FOLDER ARGS...: the self-restoring split of the case, by the program chosen above.
split() {
  local folder="$1"
  shift
  if [ -n "$exe" ]; then
    (cd "$folder" && "$wine" "$exe" split --self-restoring -q "$@")
  else
    (cd "$folder" && "$linux_cli" split --self-restoring -q "$@")
  fi
}

failed=0
cases=0
# One case: NAME SIZE [SPLIT OPTIONS...].
restore_case() {
  local name="$1" size="$2"
  shift 2
  local folder="$work/case$cases"
  cases=$((cases + 1))
  mkdir -p "$folder"
  head -c "$size" /dev/urandom >"$folder/$name"
  split "$folder" "$@" -- "$name" >/dev/null
  # The script alone rebuilds the file, in the folder of the pieces, as a user runs it there.
  # Through "call": cmd /c takes the quotes off a first word holding "(" and the like.
  mv "$folder/$name" "$folder/original"
  local log="$folder/cmd.log" status=0
  (cd "$folder/tesselon" && "$wine" cmd /c call "$name.bat") >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ] && cmp -s "$folder/original" "$folder/tesselon/$name"; then
    echo "  restored by cmd: $name ($size bytes)"
  else
    echo "  NOT restored by cmd (status $status): $name ($size bytes)" >&2
    head -20 "$log" >&2
    failed=$((failed + 1))
  fi
}

echo "wine_bat_restore: pieces by ${exe:-$linux_cli}"
restore_case movie.avi 450000                        # the documented example
restore_case "my movie.avi" 250000                   # blanks; two lines
restore_case exact.bin 400000                        # an empty last piece
restore_case "a%b c%d.avi" 3000 -s 1 --prefix "%p%"  # cmd's variables, doubled in the script
restore_case "表示.txt" 2500 -s 1 --prefix "ｶﾅ表_" --ext ".ソ"  # Windows-31J, 0x5C second bytes
restore_case "ﾃｽﾃｽ (1).zip" 1200 -s 1                # half-width katakana
if [ "$failed" -ne 0 ]; then
  echo "wine_bat_restore: $failed of $cases cases FAILED" >&2
  exit 1
fi
echo "wine_bat_restore: all $cases cases restored by Wine's cmd"
