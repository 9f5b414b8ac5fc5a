#!/usr/bin/env bash
# Whole-process CPU of KAVO playing the demo XM in real time (headless, so no window or sound
# device takes its share) against the openmpt123 command playing the same file at the same rate
# with its sound going nowhere, paced in real time by a reader that takes 48,000 frames a
# second. Both are measured in steady state over the same seconds after start-up (from FROM,
# 4 s, to FROM + SECONDS after each started; KAVO's music starts 2 s in), in the scheduler's
# nanoseconds. The runs alternate (A B A B ...); the ratio is of the medians. Not run by the
# tests. Headless real time wakes ten times a second and runs the frames due since; the floor
# printed with it is a program that wakes at every retrace, as a window must.
#
# Usage: bench/tracker_whole_process.sh [BUILD_DIR] [ROUNDS] [SECONDS]
#   BUILD_DIR  an optimised build (default build/release, built here when kavo is missing)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
rounds=${2:-5}
seconds=${3:-20}
song=KOROBEI.XM

need_openmpt123
# The module loops for ever (/F0) in KAVO and with --repeat -1 in openmpt123.
bench_demo_song "$song"
work=$bench_work
# The floor: a program that does nothing but wake at the display's rate and render the module
# in KAVO's batches (100 ms), and the same rendering 18 ms at each wake-up.
c++ -O2 -o "$work/tracker_floor" "$bench_dir/floor/tracker_floor.cpp" $(pkg-config --cflags --libs libopenmpt)

python3 - "$build/src/frontend/kavo" "$work" "$song" "$rounds" "$seconds" "$bench_dir" <<'PY' | tee "$work/report"
import os, statistics, sys

kavo, work, song, rounds, seconds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5])
sys.path.insert(0, sys.argv[6])
from cpu_runs import run_measured, run_openmpt123

program, songs = os.path.join(work, "program"), os.path.join(work, "songs")
FROM = 4.0

def run_kavo(play=True):
    # Start-up, the Filer, RETURN on the module, then the music (or the same time without).
    script = f"wait 112; key TAB; wait 5; {'key RETURN; ' if play else ''}wait {int((seconds + 6) * 1000)}ms"
    return run_measured([kavo, "--headless", "--real-time", "--program-dir", program,
                         "--drive", "A=" + program, "--drive", "E=" + songs, "--script", script],
                        FROM, FROM + seconds, cwd=songs)

def run_floor(batch_frames):
    return run_measured([os.path.join(work, "tracker_floor"), os.path.join(songs, song),
                         str(batch_frames), str(FROM + seconds + 1)], FROM, FROM + seconds)

kavo_cpu, ref_cpu, floor_cpu, floor18_cpu = [], [], [], []
for r in range(rounds):
    kavo_cpu.append(run_kavo())
    ref_cpu.append(run_openmpt123(os.path.join(songs, song), FROM, FROM + seconds))
    floor_cpu.append(run_floor(4800))
    floor18_cpu.append(run_floor(851))
    print(f"round {r + 1}: kavo {kavo_cpu[-1]:.3f} s, openmpt123 {ref_cpu[-1]:.3f} s, "
          f"floor {floor_cpu[-1]:.3f} s, floor at 18 ms {floor18_cpu[-1]:.3f} s", flush=True)
idle = run_kavo(play=False)
k, o = statistics.median(kavo_cpu), statistics.median(ref_cpu)
f, f18 = statistics.median(floor_cpu), statistics.median(floor18_cpu)
print(f"module: {song}, {seconds:.0f} s of steady state a run from {FROM:.0f} s, {rounds} rounds")
print(f"median CPU s: kavo --headless --real-time {k:.3f}, openmpt123 {o:.3f}")
print(f"kavo without music for as long (the program and its display alone): {idle:.3f}")
if o > 0:
    print(f"floor (wake at 56.42 Hz, render in 100-ms batches, nothing else): {f:.3f}, "
          f"{f / o:.2f}x; rendering 18 ms at each wake-up instead: {f18:.3f}, {f18 / o:.2f}x")
print(f"CPU ratio KAVO / openmpt123: {k / o:.2f}" if o > 0 else "openmpt123 used no measurable CPU")
PY
ratio=$(sed -n 's|^CPU ratio KAVO / openmpt123: ||p' "$work/report")
[ -z "$ratio" ] || verdict "tracker, headless in real time, / openmpt123" "$ratio" "<=" 1.3 "x"
