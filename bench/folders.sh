#!/usr/bin/env bash
# Large folders: the first listing of 10,000 and 100,000 long names with a common prefix (each
# gets a "~n" alias), and one shuffle song end over 35,000 such files (the folder's names in the
# Filer's order, the round's files still there, the next one taken). Google Benchmark's own
# repetitions; medians of REPEATS runs.
#
# Usage: bench/folders.sh [BUILD_DIR]      goals: 100,000 names <= 1000 ms, song end <= 5 ms
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench=$build/bench/kavo_bench
[ -x "$bench" ] || cmake --build "$build" -j "$(nproc)" --target kavo_bench >/dev/null

declare -A times
for i in $(seq "$repeats"); do
  while read -r name ms; do
    times[$name]+="$ms "
    printf '%-4s %-36s %10s ms\n' "$i" "$name" "$ms"
  done < <(TMPDIR="$bench_work" "$bench" --benchmark_filter='BM_FirstListingOfLongNames|BM_ShuffleSongEnd' \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b["time_unit"]]
    print(b["name"], f"{b['"'"'real_time'"'"'] * scale:.2f}")')
done
# shellcheck disable=SC2086
verdict "first listing of 10,000 long names" "$(median ${times[BM_FirstListingOfLongNames/10000]})" "<=" 100 "ms"
# shellcheck disable=SC2086
verdict "first listing of 100,000 long names" "$(median ${times[BM_FirstListingOfLongNames/100000]})" "<=" 1000 "ms"
# shellcheck disable=SC2086
verdict "shuffle song end, 35,000 files" "$(median ${times[BM_ShuffleSongEnd/35000]})" "<=" 5 "ms"
