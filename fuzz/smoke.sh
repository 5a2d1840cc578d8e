#!/usr/bin/env bash
# Runs one fuzz target briefly: every seed of its corpus first, then a few seconds of fuzzing
# (FUZZ_SMOKE_SECONDS, default 5). New inputs go to a work folder, never among the seeds; an
# input that breaks a property is kept there and fails the run.
# Usage: smoke.sh TARGET SEED_FOLDER WORK_FOLDER
set -euo pipefail
target="$1" seeds="$2" work="$3"
mkdir -p "$work/corpus" "$work/artifacts"
exec "$target" -max_total_time="${FUZZ_SMOKE_SECONDS:-5}" -timeout=20 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
