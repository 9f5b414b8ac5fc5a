#!/usr/bin/env bash
# The window's start: from starting the kavo process to its first frame on the screen (the
# second presentation; first_frame_shim.c notes it), and the peak resident memory of a window
# that has shown the play screen for 3 s. Under Xvfb. REPEATS runs; medians.
#
# Usage: bench/window_start.sh [BUILD_DIR]      goals: first frame <= 150 ms, peak RSS <= 60 MB
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_program 10
bench_drives
start_xvfb
cc -O2 -shared -fPIC -o "$bench_work/first_frame_shim.so" "$bench_dir/first_frame_shim.c" -ldl

starts=()
rss=()
printf '%-4s %14s %12s\n' run "first frame ms" "peak RSS MB"
for i in $(seq "$repeats"); do
  rm -f "$bench_work/frame"
  r=$(cd "$bench_work/songs" && python3 "$bench_dir/proc_run.py" --seconds 3 \
    --env "LD_PRELOAD=$bench_work/first_frame_shim.so" --env "KAVO_BENCH_FRAME_FILE=$bench_work/frame" \
    -- "$kavo" --audio-device none "${kavo_drives[@]}")
  first=$(python3 -c "import sys; print(f'{1000*(float(open(sys.argv[1]).read())-float(sys.argv[2])):.0f}')" \
    "$bench_work/frame" "$(json begin_monotonic "$r")")
  starts+=("$first")
  rss+=("$(python3 -c "import json,sys; print(f\"{json.loads(sys.argv[1])['max_rss_mb']:.1f}\")" "$r")")
  printf '%-4s %14s %12s\n' "$i" "$first" "${rss[-1]}"
done
verdict "window start to first frame" "$(median "${starts[@]}")" "<=" 150 "ms"
verdict "window peak RSS" "$(median "${rss[@]}")" "<=" 60 "MB"
