#!/usr/bin/env bash
# Runs of tesselon-cli side by side in one folder, repeated, counting the tries that went wrong.
#
#   bench/side_by_side.sh CLI FOLDER CASE [TRIES]
#
# FOLDER is where the runs work (an exFAT mount shows what a file system without RENAME_NOREPLACE,
# hard links and unnamed files does). CASE is one of:
#   join2, join3     two (three) joins at once of chains whose end pieces carry the same name
#   nochecksum       two --no-checksum splits at once of same-named sources into one folder
#   newfolder        two splits at once into an output folder that does not exist yet
# A try goes wrong when a run reports success for bytes that are not where it says, when a file
# is lost, or (newfolder) when either run fails. Prints "CASE: N of M tries went wrong".
set -uo pipefail

cli=$1 folder=$2 case=$3 tries=${4:-100}
work=$(mktemp -d "$folder/sbs.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_source() {  # make_source PATH SEED: 3.5 pieces of 1000 bytes, different for every seed
  head -c 3500 /dev/urandom >"$1"
}

bad=0
for ((t = 1; t <= tries; t++)); do
  rm -rf "${work:?}"/*
  case $case in
    join2 | join3)
      runs=2
      [ "$case" = join3 ] && runs=3
      mkdir -p "$work/pieces"
      for ((r = 1; r <= runs; r++)); do
        mkdir -p "$work/s$r"
        make_source "$work/s$r/NAME"
        "$cli" split -q --no-sync --no-checksum --size 1K --prefix "p${r}_" --out "$work/s$r" \
          "$work/s$r/NAME" || exit 1
        mv "$work/s$r/tesselon/"* "$work/pieces/"
      done
      for ((r = 1; r <= runs; r++)); do
        "$cli" join --no-sync "$work/pieces/p${r}_0001.tsl" >"$work/out$r" 2>"$work/err$r" &
        pids[r]=$!
      done
      wrong=0
      declare -A claimed=()
      for ((r = 1; r <= runs; r++)); do
        wait "${pids[r]}"
        rc=$?
        [ $rc -eq 0 ] || continue
        made=$(tail -n 1 "$work/out$r")
        # A run that says it made a file must find its own bytes there, and no other run the same.
        if ! cmp -s "$made" "$work/s$r/NAME" || [ -n "${claimed[$made]:-}" ]; then wrong=1; fi
        claimed[$made]=$r
      done
      unset claimed
      ;;
    nochecksum)
      for r in 1 2; do
        mkdir -p "$work/s$r"
        make_source "$work/s$r/NAME"
      done
      mkdir -p "$work/out"
      for r in 1 2; do
        "$cli" split -q --no-sync --no-checksum --size 1K --out "$work/out" "$work/s$r/NAME" \
          2>"$work/err$r" &
        pids[r]=$!
      done
      ok=0
      for r in 1 2; do wait "${pids[r]}" && ok=1; done
      wrong=0
      # Whatever chain stands in the folder must rebuild one source whole, never a mix.
      if [ $ok -eq 1 ]; then
        mkdir -p "$work/j"
        if "$cli" join -q --no-sync --out "$work/j" "$work/out/tesselon/file_0001.tsl" 2>/dev/null;
        then
          cmp -s "$work/j/NAME" "$work/s1/NAME" || cmp -s "$work/j/NAME" "$work/s2/NAME" || wrong=1
        else
          wrong=1
        fi
      fi
      ;;
    newfolder)
      for r in 1 2; do
        mkdir -p "$work/s$r"
        make_source "$work/s$r/NAME$r"
      done
      mkdir -p "$work/out"  # the location exists, its tesselon/ does not
      for r in 1 2; do
        "$cli" split -q --no-sync --size 1K --prefix "p${r}_" --out "$work/out" \
          "$work/s$r/NAME$r" 2>"$work/err$r" &
        pids[r]=$!
      done
      wrong=0
      for r in 1 2; do wait "${pids[r]}" || wrong=1; done
      for r in 1 2; do
        mkdir -p "$work/j$r"
        "$cli" join -q --no-sync --out "$work/j$r" "$work/out/tesselon/p${r}_0001.tsl" \
          2>/dev/null && cmp -s "$work/j$r/NAME$r" "$work/s$r/NAME$r" || wrong=1
      done
      ;;
    *)
      echo "unknown case $case" >&2
      exit 2
      ;;
  esac
  if [ $wrong -ne 0 ]; then
    bad=$((bad + 1))
    [ -n "${VERBOSE:-}" ] && { echo "try $t:"; cat "$work"/err* 2>/dev/null; ls -la "$work"/*/ ; }
  fi
done
echo "$case: $bad of $tries tries went wrong"
