#!/usr/bin/env bash
# CPU of KAVO left on the play screen with nothing playing, in per cent of one core: in the
# window (under Xvfb) and headless in real time, measured from 3 s after the start (the fade-in
# is over) for SECONDS, in the scheduler's nanoseconds (not clock ticks). The X server's share
# during the window's run is printed beside it. Runs interleave, window then headless, REPEATS
# times; medians.
#
# Usage: bench/idle.sh [BUILD_DIR] [SECONDS]      goals: window <= 0.3 %, headless <= 0.2 %
set -euo pipefail
source "$(dirname "$0")/lib.sh"
seconds=${2:-60}
bench_program 10
bench_drives
start_xvfb

percent() { python3 -c "import json,sys; j=json.loads(sys.argv[1]); print(f\"{100*j[sys.argv[2]]/j['window_s']:.3f}\")" "$1" "${2:-window_cpu_s}"; }
window=()
headless=()
printf '%-4s %10s %10s %10s\n' run "window %" "X %" "headless %"
for i in $(seq "$repeats"); do
  w=$(cd "$bench_work/songs" && python3 "$bench_dir/proc_run.py" --seconds $((seconds + 4)) \
    --window "3:$((3 + seconds))" --also "$xvfb_pid" -- "$kavo" --audio-device none \
    "${kavo_drives[@]}")
  h=$(cd "$bench_work/songs" && python3 "$bench_dir/proc_run.py" --window "3:$((3 + seconds))" -- \
    "$kavo" --headless --real-time "${kavo_drives[@]}" --script "wait $((seconds + 4))000ms")
  window+=("$(percent "$w")")
  headless+=("$(percent "$h")")
  printf '%-4s %10s %10s %10s\n' "$i" "${window[-1]}" "$(percent "$w" also_window_cpu_s)" \
    "${headless[-1]}"
done
verdict "idle on the play screen, window" "$(median "${window[@]}")" "<=" 0.3 "%"
verdict "idle on the play screen, headless" "$(median "${headless[@]}")" "<=" 0.2 "%"
