#!/usr/bin/env bash
# Runs one fuzz target for SECONDS on its seeds: FUZZER WORK ARTIFACTS SECONDS SEEDS...
# (SEEDS: its corpus in fuzz/corpus and the tree's own examples of its input).
# New inputs go into WORK (the build tree), never into the seeds in the source
# tree; a crashing input is written under ARTIFACTS and fails the run.
set -eu
fuzzer=$1 work=$2 artifacts=$3 seconds=$4
shift 4
mkdir -p "$work" "$artifacts"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$@"
