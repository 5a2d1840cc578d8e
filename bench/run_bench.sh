#!/usr/bin/env bash
# Times tesselon-cli against the tools a Linux user would pick instead, on one file of random
# bytes, unflushed and flushed side by side: `split` against GNU `split -b` (and `split -b`
# followed by `sync -f`), and `join` against `cat`, one whole-file `cp` (and `cp` followed by
# `sync -d`). Prints the physical limits (one whole-file copy, unflushed and flushed, the disk's
# write speed, one SHA-256 pass), each tool's median wall time, the ratio tesselon/other and the
# peak memory (maximum resident set size), and checks the ratios against their targets.
#
#   bench/run_bench.sh                 # 1 GB file, 5 runs per tool and size
#   RUNS=7 SIZE_BYTES=200000000 BENCH_DIR=/dev/shm bench/run_bench.sh
#
# Environment: RUNS (runs per tool, at least 5), SIZE_BYTES (the test file's size, 1e9),
# SECTIONS (which comparisons, of "limits split join checksum recovery repair before"; all but
# "before" by default; "before" holds this program to TESSELON_BEFORE, an earlier build of it),
# BENCH_DIR (where the temporary folder goes; $TMPDIR or /tmp), TESSELON_CLI (the program;
# build/cli/tesselon-cli, built first).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cli="${TESSELON_CLI:-$root/build/cli/tesselon-cli}"
runs="${RUNS:-5}"
size_bytes="${SIZE_BYTES:-1000000000}"
bench_dir="${BENCH_DIR:-${TMPDIR:-/tmp}}"

(( runs >= 5 )) || { echo "RUNS must be at least 5" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: run scripts/install-deps.sh" >&2; exit 2; }
# The programs as the sources stand now, the benchmark programs with them (they are built only
# when asked for); a program named by TESSELON_CLI is taken as it is.
[ -n "${TESSELON_CLI:-}" ] || "$root/scripts/build.sh" -DTESSELON_BUILD_BENCH=ON

work="$(mktemp -d "$bench_dir/tesselon-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source_file="$work/random.bin"
status=0
peak_limit=32

# --- measuring -------------------------------------------------------------------------------

# Runs the command line $2 once through bash (which runs a single command in its own place, so
# the time and the memory are the tool's); appends its wall time in seconds to $work/$1.times
# and its peak resident set size in KiB to $work/$1.rss. Its output goes to $work/last.log.
measure() {
  local tag="$1" command="$2" start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss.tmp" bash -c "$command" >"$work/last.log" 2>&1 ||
    { echo "failed: $command" >&2; cat "$work/last.log" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }' >>"$work/$tag.times"
  tail -1 "$work/rss.tmp" >>"$work/$tag.rss"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_mib() { sort -n "$1" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }

# compare TITLE TARGET PREPARE A_LABEL A_COMMAND B_LABEL B_COMMAND
#   Runs the command lines A and B alternately, RUNS times each (A first in odd rounds, B first
#   in even ones), calling the function PREPARE before every run, then prints both medians, the
#   ratio A/B against TARGET and both peaks. A is always tesselon-cli; a ratio above TARGET or a
#   peak of PEAK_MIB (32 unless a section sets it) or more marks the comparison as missed (the
#   script then exits with 1).
compare() {
  local title="$1" target="$2" prepare="$3" a_label="$4" a_command="$5" b_label="$6" b_command="$7"
  local tag i
  tag="$(echo "$title" | tr -c 'a-zA-Z0-9\n' '_')"
  rm -f "$work/$tag".*
  for (( i = 1; i <= runs; i++ )); do
    if (( i % 2 )); then
      $prepare; measure "$tag.a" "$a_command"
      $prepare; measure "$tag.b" "$b_command"
    else
      $prepare; measure "$tag.b" "$b_command"
      $prepare; measure "$tag.a" "$a_command"
    fi
  done
  local ma mb ratio pa pb verdict
  ma=$(median "$work/$tag.a.times"); mb=$(median "$work/$tag.b.times")
  pa=$(peak_mib "$work/$tag.a.rss"); pb=$(peak_mib "$work/$tag.b.rss")
  ratio=$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.3f", a / b }')
  # A target of "-" prints the ratio without judging it (the cost of an option, say).
  verdict=$(awk -v r="$ratio" -v t="$target" -v p="$pa" -v l="$peak_limit" 'BEGIN { print (p >= l) ? "MISSED" : (t == "-") ? "no target" : (r <= t) ? "met" : "MISSED" }')
  [ "$verdict" = met ] || status=1
  printf '\n%s (%d runs each)\n' "$title" "$runs"
  printf '  %-22s median %7.3f s   peak %6s MiB   runs: %s\n' "$a_label" "$ma" "$pa" "$(tr '\n' ' ' <"$work/$tag.a.times")"
  printf '  %-22s median %7.3f s   peak %6s MiB   runs: %s\n' "$b_label" "$mb" "$pb" "$(tr '\n' ' ' <"$work/$tag.b.times")"
  printf '  ratio tesselon/%s %s (target <= %s, peak < %s MiB): %s\n' "${b_label%% *}" "$ratio" "$target" "$peak_limit" "$verdict"
}

# Every timed run starts alike: earlier output deleted and nothing left to write back.
clear_outputs() { rm -rf "$work/tesselon-out" "$work/split-out"; mkdir -p "$work/tesselon-out" "$work/split-out"; sync; }

# --- the test file -----------------------------------------------------------------------------

echo "tesselon-cli: $cli"
echo "folder:       $work ($(df -T "$work" | awk 'NR == 2 { print $2 }'))"
echo "generating $size_bytes random bytes..."
head -c "$size_bytes" /dev/urandom >"$source_file"
cat "$source_file" >/dev/null  # both tools start from a warm page cache
sync

# --- the physical limits ---------------------------------------------------------------------
#
# One whole-file copy through the page cache (the least any split or join must do); the same
# copy followed by sync -f (the least a flushed split or join must do: every byte reaches the
# disk); the disk's own write speed (1 GB written with O_DIRECT by one writer); and one SHA-256
# pass over the file (the least a checked split must add, for the digest of the whole source is
# one sequential pass).
limits_section() {
  local t
  seconds() { awk -v t="$1" 'BEGIN { printf "%.3f", t / 1e9 }'; }
  rm -f "$work/limit.bin"; sync
  t=$(date +%s%N); cp "$source_file" "$work/limit.bin"; t=$(( $(date +%s%N) - t ))
  limit_copy=$(seconds "$t")
  rm -f "$work/limit.bin"; sync
  t=$(date +%s%N); cp "$source_file" "$work/limit.bin"; sync -f "$work/limit.bin"
  t=$(( $(date +%s%N) - t ))
  limit_flushed_copy=$(seconds "$t")
  rm -f "$work/limit.bin"; sync
  t=$(date +%s%N); dd if="$source_file" of="$work/limit.bin" bs=4M oflag=direct status=none
  t=$(( $(date +%s%N) - t ))
  limit_disk=$(seconds "$t")
  rm -f "$work/limit.bin"; sync
  t=$(date +%s%N); openssl dgst -sha256 "$source_file" >/dev/null; t=$(( $(date +%s%N) - t ))
  limit_sha=$(seconds "$t")
  printf '\nphysical limits: one whole-file copy %s s, the copy flushed (cp + sync -f) %s s,\n' \
    "$limit_copy" "$limit_flushed_copy"
  printf '  writing the file to the disk with O_DIRECT %s s, one SHA-256 pass %s s\n' \
    "$limit_disk" "$limit_sha"
}

# --- split: tesselon-cli split against GNU split -b ---------------------------------------------

# Checks once per size that tesselon-cli wrote what it should: the right number of pieces and
# exactly the source's bytes plus one header per piece.
check_split() {
  local kb="$1" command="$2"
  clear_outputs
  bash -c "$command"
  local pieces=$(( size_bytes / (kb * 1000) + 1 ))
  local count total
  count=$(find "$work/tesselon-out/tesselon" -type f -name 'file_*' | wc -l)
  total=$(find "$work/tesselon-out/tesselon" -type f -name 'file_*' -printf '%s\n' | awk '{ s += $1 } END { print s }')
  [ "$count" -eq "$pieces" ] || { echo "expected $pieces pieces, found $count" >&2; exit 1; }
  (( total > size_bytes && total < size_bytes + pieces * 64 )) ||
    { echo "pieces hold $total bytes for a source of $size_bytes" >&2; exit 1; }
}

split_section() {
  local kb target tesselon gnu out="$work/tesselon-out"
  # Unflushed, as GNU split leaves its pieces: what the kernel writes back later is not timed.
  for kb in 200 9999; do
    case "$kb" in 200) target=0.6 ;; *) target=0.85 ;; esac
    tesselon="$(printf '%q ' "$cli" split --no-sync --no-checksum --size "$kb" --out "$out" "$source_file")"
    gnu="$(printf '%q ' split -b "${kb}000" "$source_file" "$work/split-out/x")"
    check_split "$kb" "$tesselon"
    compare "split into $kb KB pieces, unflushed" "$target" clear_outputs \
      "tesselon-cli split" "$tesselon" "split -b ${kb}000" "$gnu"
  done
  # Flushed: tesselon-cli's pieces are on the disk when it ends; GNU split's after sync -f.
  tesselon="$(printf '%q ' "$cli" split --no-checksum --size 200 --out "$out" "$source_file")"
  gnu="$(printf '%q ' split -b 200000 "$source_file" "$work/split-out/x") && sync -f $(printf '%q' "$work/split-out")"
  check_split 200 "$tesselon"
  compare "split into 200 KB pieces, flushed" 0.7 clear_outputs \
    "tesselon-cli split" "$tesselon" "split -b + sync -f" "$gnu"
  # The default: flushed, with the checksum file.
  tesselon="$(printf '%q ' "$cli" split --size 200 --out "$out" "$source_file")"
  compare "split into 200 KB pieces, the default (flushed and checked)" 0.7 clear_outputs \
    "tesselon-cli split" "$tesselon" "split -b + sync -f" "$gnu"
}

# --- join: tesselon-cli join against cat and cp ------------------------------------------------
#
# The pieces are made once, outside the timing: a chain of 200 KB pieces for tesselon-cli join,
# raw 200 KB pieces of the same bytes for cat. Every run starts with the rebuilt file deleted.
clear_rebuilt() { rm -f "$work/chain/tesselon/random.bin" "$work/cat-out.bin" "$work/cp-out.bin"; sync; }

join_section() {
  rm -rf "$work/chain" "$work/raw"
  mkdir -p "$work/chain" "$work/raw"
  "$cli" split --no-checksum --size 200 --out "$work/chain" "$source_file" >/dev/null
  split -b 200000 "$source_file" "$work/raw/x"
  local unflushed flushed cat_command cp_command cp_sync
  unflushed="$(printf '%q ' "$cli" join --quiet --no-sync "$work/chain/tesselon/file_0001.tsl")"
  flushed="$(printf '%q ' "$cli" join --quiet "$work/chain/tesselon/file_0001.tsl")"
  cat_command="cat $(printf '%q' "$work/raw")/x* > $(printf '%q' "$work/cat-out.bin")"
  cp_command="$(printf '%q ' cp "$source_file" "$work/cp-out.bin")"
  cp_sync="$cp_command && sync -d $(printf '%q' "$work/cp-out.bin")"
  clear_rebuilt
  bash -c "$flushed" >/dev/null
  cmp -s "$work/chain/tesselon/random.bin" "$source_file" ||
    { echo "tesselon-cli join did not rebuild the source" >&2; exit 1; }
  compare "join 200 KB pieces, unflushed" 0.5 clear_rebuilt \
    "tesselon-cli join" "$unflushed" "cat pieces > file" "$cat_command"
  compare "join 200 KB pieces, unflushed, against one whole-file copy" 1.2 clear_rebuilt \
    "tesselon-cli join" "$unflushed" "cp file" "$cp_command"
  compare "join 200 KB pieces, flushed" 0.9 clear_rebuilt \
    "tesselon-cli join" "$flushed" "cp file + sync -d" "$cp_sync"
  # The default: flushed, and checked against the checksum file that the split left.
  mkdir -p "$work/sums"
  "$cli" split --no-sync --size 200 --out "$work/sums" "$source_file" >/dev/null
  local checked
  checked="$(printf '%q ' "$cli" join --quiet "$work/sums/tesselon/file_0001.tsl")"
  clear_checked() { rm -f "$work/sums/tesselon/random.bin" "$work/cp-out.bin"; sync; }
  compare "join 200 KB pieces, the default (flushed and checked)" 0.9 clear_checked \
    "tesselon-cli join" "$checked" "cp file + sync -d" "$cp_sync"
  rm -rf "$work/chain" "$work/raw" "$work/sums"
}

# --- checksums: checked runs against one SHA-256 pass, the unchecked runs and the workflows ------
#
# The floor of a checked run is one SHA-256 pass over the whole file (`openssl dgst -sha256`);
# what a careful user does by hand is GNU split, then sha256sum of the file and its pieces, and
# for the join sha256sum -c, then cat. Unflushed throughout, so that only the checking is timed.
checksum_section() {
  rm -rf "$work/checked" "$work/unchecked" "$work/raw" && mkdir -p "$work/checked" "$work/unchecked" "$work/raw"
  "$cli" split --no-sync --size 200 --out "$work/checked" "$source_file" >/dev/null
  "$cli" split --no-sync --no-checksum --size 200 --out "$work/unchecked" "$source_file" >/dev/null
  (cd "$work/raw" && split -b 200000 "$source_file" x && sha256sum "$source_file" x* >sums)
  local sha checked_split unchecked_split workflow_split checked_join unchecked_join workflow_join
  sha="$(printf '%q ' openssl dgst -sha256 "$source_file") >/dev/null"
  checked_split="$(printf '%q ' "$cli" split --no-sync --size 200 --out "$work/tesselon-out" "$source_file")"
  unchecked_split="$(printf '%q ' "$cli" split --no-sync --no-checksum --size 200 --out "$work/tesselon-out" "$source_file")"
  workflow_split="cd $(printf '%q' "$work/split-out") && $(printf '%q ' split -b 200000 "$source_file" x) && $(printf '%q ' sha256sum "$source_file") x* > sums"
  checked_join="$(printf '%q ' "$cli" join --quiet --no-sync "$work/checked/tesselon/file_0001.tsl")"
  unchecked_join="$(printf '%q ' "$cli" join --quiet --no-sync "$work/unchecked/tesselon/file_0001.tsl")"
  workflow_join="cd $(printf '%q' "$work/raw") && sha256sum --quiet -c sums && cat x* > joined.bin"
  clear_joined() {
    rm -f "$work/checked/tesselon/random.bin" "$work/unchecked/tesselon/random.bin" "$work/raw/joined.bin"
    sync
  }
  compare "checked split against one SHA-256 pass" 1.3 clear_outputs \
    "tesselon-cli split" "$checked_split" "openssl dgst -sha256" "$sha"
  compare "checked split against split, then sha256sum of the file and its pieces" 0.15 clear_outputs \
    "tesselon-cli split" "$checked_split" "split + sha256sum" "$workflow_split"
  compare "checked split against the unchecked split (the cost of checking)" - clear_outputs \
    "tesselon-cli split" "$checked_split" "unchecked tesselon-cli" "$unchecked_split"
  compare "checked join against one SHA-256 pass" 1.3 clear_joined \
    "tesselon-cli join" "$checked_join" "openssl dgst -sha256" "$sha"
  compare "checked join against sha256sum -c, then cat" 0.15 clear_joined \
    "tesselon-cli join" "$checked_join" "sha256sum -c + cat" "$workflow_join"
  compare "checked join against the unchecked join (the cost of checking)" - clear_joined \
    "tesselon-cli join" "$checked_join" "unchecked tesselon-cli" "$unchecked_join"
  rm -rf "$work/checked" "$work/unchecked" "$work/raw"
}

# --- recovery files: the split with --recovery against par2 create and the checked split --------
#
# What a careful user does by hand today is par2 create over the pieces of a checked split, with
# the slice size that makes one slice a piece (the largest piece file, 200,020 or 10,000,020
# bytes) and one recovery file (-n1). The split with recovery files writes the pieces, the
# checksum file and the recovery files in one run; its peak memory stays under 128 MiB whatever
# the piece size. Unflushed throughout, so that only the work is timed.
recovery_section() {
  local saved_limit="$peak_limit"
  peak_limit=128
  rm -rf "$work/rec200" "$work/rec10m" && mkdir -p "$work/rec200" "$work/rec10m"
  "$cli" split --no-sync --size 200 --out "$work/rec200" "$source_file" >/dev/null
  "$cli" split --no-sync --size 10M --out "$work/rec10m" "$source_file" >/dev/null
  clear_recovery() {
    rm -f "$work/rec200/tesselon/"*.par2 "$work/rec10m/tesselon/"*.par2
    clear_outputs
  }
  local split5 par2_5 split10 par2_10 checked10
  split5="$(printf '%q ' "$cli" split --no-sync --recovery 5% --size 200 --out "$work/tesselon-out" "$source_file")"
  par2_5="cd $(printf '%q' "$work/rec200/tesselon") && par2 create -q -q -r5 -s200020 -n1 manual.par2 file_* random.bin.sha256"
  split10="$(printf '%q ' "$cli" split --no-sync --recovery 10% --size 10M --out "$work/tesselon-out" "$source_file")"
  par2_10="cd $(printf '%q' "$work/rec10m/tesselon") && par2 create -q -q -r10 -s10000020 -n1 manual.par2 file_* random.bin.sha256"
  checked10="$(printf '%q ' "$cli" split --no-sync --size 10M --out "$work/tesselon-out" "$source_file")"
  compare "split --recovery 5% (200 KB pieces) against par2 create -r5 over the pieces" 0.15 clear_recovery \
    "tesselon-cli split" "$split5" "par2 create" "$par2_5"
  compare "split --recovery 10% (10 MB pieces) against par2 create -r10 over the pieces" 0.15 clear_recovery \
    "tesselon-cli split" "$split10" "par2 create" "$par2_10"
  compare "split --recovery 10% (10 MB pieces) against the checked split" 1.5 clear_recovery \
    "tesselon-cli split" "$split10" "checked tesselon-cli" "$checked10"
  rm -rf "$work/rec200" "$work/rec10m"
  peak_limit="$saved_limit"
}

# --- repair: a join that rebuilds a lost piece on the way -----------------------------------------
#
# One of the 100 pieces of a split with --recovery 10% into 10 MB pieces is deleted. The join
# rebuilds it from the recovery files as it goes; against it: the join of the same set with
# nothing lost, and what a user does by hand, par2 repair and then the join. Unflushed
# throughout; before every run the rebuilt file and the piece that par2 put back are deleted.
repair_section() {
  local saved_limit="$peak_limit"
  peak_limit=128
  rm -rf "$work/lost" "$work/sound" && mkdir -p "$work/lost" "$work/sound"
  "$cli" split --no-sync --recovery 10% --size 10M --out "$work/lost" "$source_file" >/dev/null
  "$cli" split --no-sync --recovery 10% --size 10M --out "$work/sound" "$source_file" >/dev/null
  local lost="$work/lost/tesselon" sound="$work/sound/tesselon"
  clear_repaired() {
    rm -f "$lost/file_0050.tsl" "$lost/random.bin" "$lost/random.bin.1" "$sound/random.bin"
    sync
  }
  local repairing_join sound_join par2_then_join
  repairing_join="$(printf '%q ' "$cli" join --quiet --no-sync "$lost/file_0001.tsl")"
  sound_join="$(printf '%q ' "$cli" join --quiet --no-sync "$sound/file_0001.tsl")"
  par2_then_join="cd $(printf '%q' "$lost") && par2 repair -q -q random.bin.par2 && $repairing_join"
  clear_repaired
  bash -c "$repairing_join" >/dev/null 2>&1 && cmp -s "$lost/random.bin" "$source_file" ||
    { echo "tesselon-cli join did not rebuild the source past a lost piece" >&2; status=1; peak_limit="$saved_limit"; return; }
  compare "join repairing one lost piece of 100 (10 MB) against the sound checked join" 2 clear_repaired \
    "tesselon-cli join" "$repairing_join" "sound tesselon-cli" "$sound_join"
  compare "join repairing one lost piece against par2 repair, then the join" 0.1 clear_repaired \
    "tesselon-cli join" "$repairing_join" "par2 repair + join" "$par2_then_join"
  rm -rf "$work/lost" "$work/sound"
  peak_limit="$saved_limit"
}

# --- before: this build against an earlier one ----------------------------------------------
#
# The same runs by both programs, alternately: a change that only moves code (a new platform
# layer, other types) must leave every figure within 5% of the earlier program's.
before_section() {
  local before="${TESSELON_BEFORE:?before: TESSELON_BEFORE names the earlier tesselon-cli}"
  local out="$work/tesselon-out" name options a b
  mkdir -p "$work/before-plain" "$work/before-sums"
  "$cli" split --no-sync --no-checksum --size 200 --out "$work/before-plain" "$source_file" >/dev/null
  "$cli" split --no-sync --size 200 --out "$work/before-sums" "$source_file" >/dev/null
  clear_before_join() { rm -f "$work"/before-*/tesselon/random.bin; sync; }
  for name in "split 200 KB unflushed" "split 9999 KB unflushed" "split 200 KB flushed" \
              "split 200 KB, the default"; do
    case "$name" in
      "split 200 KB unflushed") options="--no-sync --no-checksum --size 200" ;;
      "split 9999 KB unflushed") options="--no-sync --no-checksum --size 9999" ;;
      "split 200 KB flushed") options="--no-checksum --size 200" ;;
      *) options="--size 200" ;;
    esac
    # shellcheck disable=SC2086  # the options are words
    a="$(printf '%q ' "$cli" split $options --out "$out" "$source_file")"
    # shellcheck disable=SC2086
    b="$(printf '%q ' "$before" split $options --out "$out" "$source_file")"
    compare "$name, against the earlier build" 1.05 clear_outputs \
      "tesselon-cli split" "$a" "earlier build" "$b"
  done
  local set
  for name in "join 200 KB unflushed" "join 200 KB flushed" "join 200 KB, the default"; do
    case "$name" in
      "join 200 KB unflushed") options="--no-sync" set=plain ;;
      "join 200 KB flushed") options="" set=plain ;;
      *) options="" set=sums ;;  # flushed, and checked against the checksum file
    esac
    # shellcheck disable=SC2086
    a="$(printf '%q ' "$cli" join --quiet $options "$work/before-$set/tesselon/file_0001.tsl")"
    # shellcheck disable=SC2086
    b="$(printf '%q ' "$before" join --quiet $options "$work/before-$set/tesselon/file_0001.tsl")"
    compare "$name, against the earlier build" 1.05 clear_before_join \
      "tesselon-cli join" "$a" "earlier build" "$b"
  done
  rm -rf "$work/before-plain" "$work/before-sums"
}

for section in ${SECTIONS:-limits split join checksum recovery repair}; do "${section}_section"; done
exit "$status"
