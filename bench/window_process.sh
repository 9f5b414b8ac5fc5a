#!/usr/bin/env bash
# CPU of KAVO's window (under Xvfb: no GPU, so OpenGL is done in software) playing the
# benchmark song on the full play screen, against the fluidsynth command playing the same file
# with the same soundfont and period (-z 1024). Both are measured over the same stretch of
# music, from 1 s to 1 s + SECONDS after it started; KAVO's keys (TAB, RETURN) come from
# xdotool. Runs interleave, KAVO then fluidsynth, REPEATS times; the ratio is the median of
# the pairs' ratios. SCALE (default 2) is KAVO's --scale; KAVO_ARGS adds options. Not run by
# the tests.
#
# Usage: bench/window_process.sh [BUILD_DIR] [SECONDS]      goal: ratio <= 1.5 at scale 2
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
ratios=()
printf '%-4s %12s %12s %7s\n' run "KAVO cpu %" "fs cpu %" ratio
for i in $(seq "$repeats"); do
  rm -f "$bench_work"/*.raw
  keys &
  keys_pid=$!
  k=$(cd "$bench_work/songs" && python3 "$bench_dir/proc_run.py" --seconds $((from + seconds + 1)) \
    --window "$from:$((from + seconds))" -- "$kavo" --scale "$scale" --audio-device none \
    ${KAVO_ARGS:-} "${kavo_drives[@]}")
  wait "$keys_pid" || true
  f=$(python3 "$bench_dir/proc_run.py" --start-file "$bench_work/fs.raw" \
    --seconds $((seconds + 2)) --window "1:$((1 + seconds))" -- \
    fluidsynth -n -i -q -r 48000 -z 1024 -a file -o "audio.file.name=$bench_work/fs.raw" \
    -o audio.file.type=raw "$soundfont" "$bench_work/songs/BENCH.MID")
  kc=$(json window_cpu_s "$k")
  fc=$(json window_cpu_s "$f")
  read -r kp fp r < <(python3 -c "import sys; k,f,s=map(float,sys.argv[1:]); print(f'{100*k/s:.1f} {100*f/s:.1f} {k/f:.3f}')" "$kc" "$fc" "$seconds")
  ratios+=("$r")
  printf '%-4s %12s %12s %7s\n' "$i" "$kp" "$fp" "$r"
done
echo "song: 16 channels, 32 notes held; ${seconds} s of music; scale $scale; soundfont $soundfont"
verdict "window (Xvfb, scale $scale) / fluidsynth -z 1024" "$(median "${ratios[@]}")" "<=" 1.5 "x"
