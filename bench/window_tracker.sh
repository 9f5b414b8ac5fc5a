#!/usr/bin/env bash
# CPU of KAVO's window playing the demo XM, against openmpt123 rendering it at 48 kHz (taken at
# the rate it plays) and against Schism Tracker (Debian schism: also a 640x400 SDL program that
# shows patterns and meters) playing it, both windows 1280x800 on SDL's software path with the
# dummy audio driver, each under its own X server; KAVO and Schism are counted with their X
# servers. Rounds alternate KAVO, openmpt123, Schism; ratios are medians of the rounds'. A
# missing schismtracker skips its row. Not run by the tests.
#
# Usage: bench/window_tracker.sh [BUILD_DIR] [ROUNDS] [SECONDS]
#   goals: window / openmpt123 <= 1.5, window with X / Schism with X <= 0.70
set -euo pipefail
source "$(dirname "$0")/lib.sh"
rounds=${2:-5}
seconds=${3:-20}
song=KOROBEI.XM
need_openmpt123
bench_demo_song "$song"
python3 "$bench_dir/window_tracker.py" "$kavo" "$bench_work" "$song" "$rounds" "$seconds" |
  tee "$bench_work/report"
r=$(sed -n 's|^ratio window / openmpt123: ||p' "$bench_work/report")
verdict "window playing the XM / openmpt123" "$r" "<=" 1.5 "x"
s=$(sed -n 's|^ratio window with its X server / schism with its X server: ||p' "$bench_work/report")
[ -z "$s" ] || verdict "window + X / Schism Tracker + X" "$s" "<=" 0.70 "x"
