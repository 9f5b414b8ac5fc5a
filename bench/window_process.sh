#!/usr/bin/env bash
# CPU of KAVO's window (under Xvfb: no GPU) playing the benchmark song on the full play screen,
# against the fluidsynth command playing the same file with the same soundfont and period
# (-z 1024). The main row has a sound device open (SDL's dummy driver, which takes the sound at
# the device's pace as a real one does); the second has none (--audio-device none). All are
# measured over the same stretch of music, from 1 s to 1 s + SECONDS after it started; KAVO's
# keys (TAB, RETURN) come from xdotool. Runs interleave, KAVO with a device, fluidsynth, KAVO
# without, REPEATS times; each ratio is the median of its runs' ratios to the fluidsynth run
# beside them. The X server's share is printed beside each KAVO run. SCALE (default 2) is KAVO's
# --scale; KAVO_ARGS adds options. Not run by the tests.
#
# Usage: bench/window_process.sh [BUILD_DIR] [SECONDS]
#   goals: with a device <= 1.3, without <= 1.5 (at scale 2)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
seconds=${2:-20}
scale=${SCALE:-2}
need_fluidsynth
bench_program $((seconds * 2 + 20))
bench_drives
start_xvfb

# KAVO starts on the play screen and fades in; TAB at 2.5 s opens the Filer on the song and
# RETURN at 3 s starts it.
keys() {
  sleep 2.5
  local id
  id=$(xdotool search --sync --name '^KAVO' | head -1)
  xdotool windowfocus --sync "$id" key Tab
  sleep 0.5
  xdotool key Return
}
from=4
# kavo_run device|none: one run of KAVO's window.
kavo_run() {
  local env=(--env SDL_AUDIODRIVER=dummy) audio=()
  [ "$1" = none ] && env=() audio=(--audio-device none)
  rm -f "$bench_work"/*.raw
  keys &
  keys_pid=$!
  (cd "$bench_work/songs" && python3 "$bench_dir/proc_run.py" --seconds $((from + seconds + 1)) \
    --window "$from:$((from + seconds))" --also "$xvfb_pid" "${env[@]}" -- "$kavo" \
    --scale "$scale" "${audio[@]}" ${KAVO_ARGS:-} "${kavo_drives[@]}")
  wait "$keys_pid" || true
}
pct() { python3 -c "import sys; print(f'{100*float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$1" "$seconds"; }
ratios=()
ratios_none=()
printf '%-4s %14s %8s %14s %8s %10s %8s %8s\n' run "KAVO+dev cpu%" "X %" "KAVO none %" "X %" "fs cpu %" ratio "ratio-"
for i in $(seq "$repeats"); do
  k=$(kavo_run device)
  f=$(python3 "$bench_dir/proc_run.py" --start-file "$bench_work/fs.raw" \
    --seconds $((seconds + 2)) --window "1:$((1 + seconds))" -- \
    fluidsynth -n -i -q -r 48000 -z 1024 -a file -o "audio.file.name=$bench_work/fs.raw" \
    -o audio.file.type=raw "$soundfont" "$bench_work/songs/BENCH.MID")
  n=$(kavo_run none)
  kc=$(json window_cpu_s "$k")
  nc=$(json window_cpu_s "$n")
  fc=$(json window_cpu_s "$f")
  r=$(python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.3f}')" "$kc" "$fc")
  rn=$(python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.3f}')" "$nc" "$fc")
  ratios+=("$r")
  ratios_none+=("$rn")
  printf '%-4s %14s %8s %14s %8s %10s %8s %8s\n' "$i" "$(pct "$kc")" "$(pct "$(json also_window_cpu_s "$k")")" \
    "$(pct "$nc")" "$(pct "$(json also_window_cpu_s "$n")")" "$(pct "$fc")" "$r" "$rn"
done
echo "song: 16 channels, 32 notes held; ${seconds} s of music; scale $scale; soundfont $soundfont"
verdict "window with a device (dummy) / fluidsynth -z 1024" "$(median "${ratios[@]}")" "<=" 1.3 "x"
verdict "window, no device / fluidsynth -z 1024" "$(median "${ratios_none[@]}")" "<=" 1.5 "x"
