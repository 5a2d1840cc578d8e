#!/usr/bin/env bash
# Runs of tesselon-cli side by side in one folder, repeated, counting the tries that went wrong.
#
#   tests/side_by_side.sh CLI FOLDER CASE [TRIES]
#
# The test suite runs it a few times on each file system (tests/side_by_side_fs_test.cpp); run by
# hand with many tries, it measures how often a race shows (figures in bench/README.md).
# FOLDER is where the runs work (an exFAT mount shows what a file system without RENAME_NOREPLACE,
# hard links and unnamed files does). CASE is one of:
#   join2, join3     two (three) joins at once of chains whose end pieces carry the same name
#   nochecksum       two --no-checksum splits at once of same-named sources into one folder
#   newfolder        two splits at once into an output folder that does not exist yet
#   repair2          two repairs at once of one set (split --recovery 2): a piece lost, one
#                    flipped, and (every other try) two pieces swapped
# A try goes wrong when a run reports success for bytes that are not where it says, when a file
# is lost, when anything but the files of the runs is left in the folder, or (newfolder) when
# either run fails; (repair2) when either repair fails, when a file is not as the split wrote it,
# or when anything but the damaged piece, kept once as NAME.1, is left beside the set.
# Prints "CASE: N of M tries went wrong".
# SOURCE_BYTES sets the size of each source; VERBOSE=1 shows what a wrong try left.
set -uo pipefail

cli=$1 folder=$2 case=$3 tries=${4:-100}
work=$(mktemp -d "$folder/sbs.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Random bytes, SOURCE_BYTES of them (default 3500: three pieces of 1000 bytes and a remainder).
make_source() { head -c "${SOURCE_BYTES:-3500}" /dev/urandom >"$1"; }

# Every try's sources are made before the first try, in a pool beside the work folder: a split
# waits for the file system's clock to pass a source changed a moment ago (two seconds on FAT),
# and one wait for all the sources keeps the tries quick. source T R NAME is try T's run R's.
pool=$(mktemp -d "$folder/sbs-sources.XXXXXX")
trap 'rm -rf "$work" "$pool"' EXIT
source_of() { echo "$pool/$1/$2/$3"; }
for ((t = 1; t <= tries; t++)); do
  for r in 1 2 3; do
    mkdir -p "$pool/$t/$r"
    make_source "$(source_of "$t" "$r" NAME)"
    make_source "$(source_of "$t" "$r" "NAME$r")"
  done
done
sleep 2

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
        "$cli" split -q --no-sync --no-checksum --size 1K --prefix "p${r}_" --out "$work/s$r" \
          "$(source_of "$t" "$r" NAME)" || exit 1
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
        if ! cmp -s "$made" "$(source_of "$t" "$r" NAME)" || [ -n "${claimed[$made]:-}" ]; then wrong=1; fi
        claimed[$made]=$r
      done
      unset claimed
      # Nothing but the pieces and the rebuilt files (no temporary file of a run).
      extra=$(ls -A "$work/pieces" | grep -v -x -e 'p[0-9]_[0-9]*\.tsl' -e NAME -e NAMETSL.bak)
      [ -z "$extra" ] || wrong=1
      ;;
    nochecksum)
      mkdir -p "$work/out"
      for r in 1 2; do
        "$cli" split -q --no-sync --no-checksum --size 1K --out "$work/out" \
          "$(source_of "$t" "$r" NAME)" 2>"$work/err$r" &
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
          cmp -s "$work/j/NAME" "$(source_of "$t" 1 NAME)" ||
            cmp -s "$work/j/NAME" "$(source_of "$t" 2 NAME)" || wrong=1
        else
          wrong=1
        fi
      fi
      extra=$(ls -A "$work/out/tesselon" | grep -v -x -e 'file_[0-9]*\.tsl')
      [ -z "$extra" ] || wrong=1
      ;;
    newfolder)
      mkdir -p "$work/out"  # the location exists, its tesselon/ does not
      for r in 1 2; do
        "$cli" split -q --no-sync --size 1K --prefix "p${r}_" --out "$work/out" \
          "$(source_of "$t" "$r" "NAME$r")" 2>"$work/err$r" &
        pids[r]=$!
      done
      wrong=0
      for r in 1 2; do wait "${pids[r]}" || wrong=1; done
      for r in 1 2; do
        mkdir -p "$work/j$r"
        "$cli" join -q --no-sync --out "$work/j$r" "$work/out/tesselon/p${r}_0001.tsl" \
          2>/dev/null && cmp -s "$work/j$r/NAME$r" "$(source_of "$t" "$r" "NAME$r")" || wrong=1
      done
      extra=$(ls -A "$work/out/tesselon" | grep -v -x -e 'p[12]_[0-9]*\.tsl' -e 'NAME[12]\.sha256')
      [ -z "$extra" ] || wrong=1
      ;;
    repair2)
      mkdir -p "$work/s"
      "$cli" split -q --no-sync --size 1K --recovery 2 --out "$work/s" \
        "$(source_of "$t" 1 NAME)" || exit 1
      set=$work/s/tesselon
      cp -p "$set"/* "$work/"
      rm "$set/file_0002.tsl"
      # Sixteen bytes over, so that the piece surely differs from what the split wrote.
      printf 'XXXXXXXXXXXXXXXX' | dd of="$set/file_0003.tsl" bs=1 seek=100 conv=notrunc 2>/dev/null
      cp "$set/file_0003.tsl" "$work/damaged"
      if ((t % 2 == 0)); then
        mv "$set/file_0001.tsl" "$set/swap" && mv "$set/file_0004.tsl" "$set/file_0001.tsl" &&
          mv "$set/swap" "$set/file_0004.tsl"
      fi
      for r in 1 2; do
        "$cli" repair -q "$set/file_0001.tsl" 2>"$work/err$r" &
        pids[r]=$!
      done
      wrong=0
      for r in 1 2; do wait "${pids[r]}" || wrong=1; done
      for f in "$work"/file_* "$work"/NAME.*; do
        cmp -s "$f" "$set/$(basename "$f")" || wrong=1
      done
      cmp -s "$work/damaged" "$set/file_0003.tsl.1" || wrong=1
      extra=$(ls -A "$set" | grep -v -x -e 'file_[0-9]*\.tsl' -e 'NAME\.sha256' -e 'NAME.*\.par2' \
        -e 'file_0003\.tsl\.1')
      [ -z "$extra" ] || wrong=1
      ;;
    *)
      echo "unknown case $case" >&2
      exit 2
      ;;
  esac
  if [ $wrong -ne 0 ]; then
    bad=$((bad + 1))
    [ -n "${VERBOSE:-}" ] && { echo "try $t:"; cat "$work"/err* 2>/dev/null; ls -laR "$work"; }
  fi
done
echo "$case: $bad of $tries tries went wrong"
