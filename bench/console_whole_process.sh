#!/usr/bin/env bash
# Whole-process CPU of KAVO playing console music in real time (headless, so no window or sound
# device takes its share) against the floor: a program that only opens the same file in libgme
# and renders its song once at 48 kHz, woken every 100 ms as headless real time is, for as long.
# Also the console back end's per-voice emulators on their own (the part of KAVO's cost that the
# floor does not have), and the back end alone. Three files: the demo NSF (five voices), a GBS
# (four) and an SPC (eight voices), the last two written by console_floor. The runs alternate
# (A B A B ...); the ratios are of the medians. Not run by the tests.
#
# Usage: bench/console_whole_process.sh [BUILD_DIR] [ROUNDS] [SECONDS]
#   BUILD_DIR  an optimised build (default build/release, built here when kavo is missing)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
rounds=${2:-5}
seconds=${3:-20}
floor=$build/bench/console_floor
[ -x "$floor" ] || cmake --build "$build" -j "$(nproc)" --target console_floor >/dev/null
# The songs loop for ever (/F0) in KAVO, and in the floor.
bench_demo_song YANKEE.NSF
"$floor" --write "$bench_work/songs"
work=$bench_work

# Start-up, the Filer, the cursor to the song (entry $1 of YANKEE.NSF, BENCH.GBS, BENCH.SPC in
# the module's extension order: NSF, SPC, GBS), RETURN, then the music.
run_kavo() {
  # Each run from a fresh start: KAVO would otherwise come back to the song the last one played.
  rm -rf "$XDG_STATE_HOME"
  local moves=""
  for _ in $(seq "$1"); do moves+="key RIGHT; "; done
  (cd "$work/songs" && python3 "$bench_dir/proc_run.py" -- "$kavo" --headless --real-time \
    "${kavo_drives[@]}" --script "wait 112; key TAB; wait 5; ${moves}key RETURN; wait $((seconds * 1000))ms")
}
# As long as KAVO's run, whose start-up takes 2 s.
run_floor() {
  python3 "$bench_dir/proc_run.py" -- "$floor" "$work/songs/$1" 4800 "$((seconds + 2))" "$2"
}
bench_drives
# name, file, Filer entry, goal (empty: reported only)
songs=("NSF YANKEE.NSF 0 2.0" "GBS BENCH.GBS 2 2.0" "SPC BENCH.SPC 1 -")
for song in "${songs[@]}"; do
  read -r name file entry goal <<<"$song"
  kavo_cpu=()
  floor_cpu=()
  voices_cpu=()
  player_cpu=()
  for r in $(seq "$rounds"); do
    kavo_cpu+=("$(json cpu_s "$(run_kavo "$entry")")")
    floor_cpu+=("$(json cpu_s "$(run_floor "$file" mixed)")")
    voices_cpu+=("$(json cpu_s "$(run_floor "$file" voices)")")
    player_cpu+=("$(json cpu_s "$(run_floor "$file" player)")")
    printf '%s round %d: kavo %.2f s, floor %.2f s, per-voice emulators %.2f s, back end %.2f s\n' \
      "$name" "$r" "${kavo_cpu[-1]}" "${floor_cpu[-1]}" "${voices_cpu[-1]}" "${player_cpu[-1]}"
  done
  k=$(median "${kavo_cpu[@]}")
  f=$(median "${floor_cpu[@]}")
  v=$(median "${voices_cpu[@]}")
  p=$(median "${player_cpu[@]}")
  echo "$name: $file, $seconds s of music a run, $rounds rounds"
  printf 'median CPU s: kavo --headless --real-time %.2f, floor %.2f, per-voice emulators %.2f, back end %.2f\n' \
    "$k" "$f" "$v" "$p"
  ratio() { python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{a/b:.2f}' if b>0 else '')" "$1" "$2"; }
  printf '%s per-voice emulators / floor: %s x, back end / floor: %s x\n' "$name" "$(ratio "$v" "$f")" \
    "$(ratio "$p" "$f")"
  r=$(ratio "$k" "$f")
  if [ "$goal" = - ]; then
    printf '%-44s %10s x  (reported)\n' "$name, headless in real time, / floor" "$r"
  elif [ -n "$r" ]; then
    verdict "$name, headless in real time, / floor" "$r" "<=" "$goal" "x"
  fi
done
rm -rf "$XDG_STATE_HOME"
idle=$(json cpu_s "$(cd "$work/songs" && python3 "$bench_dir/proc_run.py" -- "$kavo" --headless \
  --real-time "${kavo_drives[@]}" --script "wait 112; key TAB; wait 5; wait $((seconds * 1000))ms")")
printf 'kavo without music for as long (the program and its display alone): %.2f\n' "$idle"
