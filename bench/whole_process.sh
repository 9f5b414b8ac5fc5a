#!/usr/bin/env bash
# Whole-process CPU of KAVO playing the benchmark song headless in real time (no window or sound
# device takes its share) against the fluidsynth command playing the same file with the same
# soundfont at the same rate and the same period (-z 1024, 21 ms: about as often as KAVO wakes
# while playing). Both write their sound to a file in memory and both stop after the same
# SECONDS of music: KAVO by its key script, fluidsynth SECONDS after its file first had sound
# (it keeps running after a song ends). Runs interleave, KAVO then fluidsynth, REPEATS times;
# the ratio is the median of the pairs' ratios. A second ratio leaves both start-ups out: the
# CPU used from 2 s of music to 2 s before the end (KAVO's music starts 2.1 s after it does).
# Not run by the tests.
#
# Usage: bench/whole_process.sh [BUILD_DIR] [SECONDS]       goal: ratio <= 1.10
set -euo pipefail
source "$(dirname "$0")/lib.sh"
seconds=${2:-30}
need_fluidsynth
bench_program $((seconds * 2 + 10))
bench_drives

# Start-up and its fade-in, the Filer, RETURN on the song, then the music.
script="wait 112; key TAB; wait 5; key RETURN; wait ${seconds}000ms"
ratios=()
steady=()
span="2:$((seconds - 2))"
kavo_span="4.1:${seconds}.1"
printf '%-4s %10s %10s %10s %10s %7s %7s\n' run "KAVO cpu" "KAVO wall" "fs cpu" "fs wall" ratio steady
for i in $(seq "$repeats"); do
  rm -f "$bench_work"/*.wav "$bench_work"/*.raw
  k=$(cd "$bench_work/songs" && python3 "$bench_dir/proc_run.py" --window "$kavo_span" -- \
    "$kavo" --headless --real-time "${kavo_drives[@]}" --wav "$bench_work/kavo.wav" --script "$script")
  f=$(python3 "$bench_dir/proc_run.py" --start-file "$bench_work/fs.raw" --seconds "$seconds" \
    --window "$span" -- \
    fluidsynth -n -i -q -r 48000 -z 1024 -a file -o "audio.file.name=$bench_work/fs.raw" \
    -o audio.file.type=raw "$soundfont" "$bench_work/songs/BENCH.MID")
  kc=$(json cpu_s "$k")
  fc=$(json cpu_s "$f")
  r=$(python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.3f}')" "$kc" "$fc")
  ratios+=("$r")
  st=$(python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.3f}')" \
    "$(json window_cpu_s "$k")" "$(json window_cpu_s "$f")")
  steady+=("$st")
  printf '%-4s %10.2f %10.2f %10.2f %10.2f %7s %7s\n' "$i" "$kc" "$(json wall_s "$k")" "$fc" \
    "$(json wall_s "$f")" "$r" "$st"
done
echo "song: 16 channels, 32 notes held; ${seconds} s of music; soundfont $soundfont"
verdict "headless --real-time / fluidsynth -z 1024" "$(median "${ratios[@]}")" "<=" 1.10 "x"
verdict "  the same without either start-up" "$(median "${steady[@]}")" "<=" 1.10 "x"
