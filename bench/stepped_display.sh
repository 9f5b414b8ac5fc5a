#!/usr/bin/env bash
# Speed of a headless run on stepped time with the play display only (nothing playing): the
# virtual seconds of a long wait on the play screen over the CPU seconds they took (on a quiet
# machine the same as wall seconds: the run is one thread that never sleeps), the run's
# start-up taken out by a run without the wait. Runs interleave, REPEATS times; median.
#
# Usage: bench/stepped_display.sh [BUILD_DIR] [SECONDS]      goal: >= 1000 x real time
set -euo pipefail
source "$(dirname "$0")/lib.sh"
seconds=${2:-120}
bench_program 10
bench_drives

speeds=()
printf '%-4s %10s %10s %10s\n' run "short s" "long s" "x real"
for i in $(seq "$repeats"); do
  s=$(cd "$bench_work/songs" && python3 "$bench_dir/proc_run.py" -- "$kavo" --headless \
    "${kavo_drives[@]}" --script "wait 200")
  l=$(cd "$bench_work/songs" && python3 "$bench_dir/proc_run.py" -- "$kavo" --headless \
    "${kavo_drives[@]}" --script "wait 200; wait ${seconds}000ms")
  read -r sw lw x < <(python3 -c "import json,sys; s,l=(json.loads(a)['cpu_s'] for a in sys.argv[1:3]); print(f'{s:.3f} {l:.3f} {float(sys.argv[3])/max(l-s,1e-6):.0f}')" "$s" "$l" "$seconds")
  speeds+=("$x")
  printf '%-4s %10s %10s %10s\n' "$i" "$sw" "$lw" "$x"
done
verdict "stepped run, display only" "$(median "${speeds[@]}")" ">=" 1000 "x"
