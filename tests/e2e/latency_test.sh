#!/usr/bin/env bash
# Keys light when their notes are heard: KAVO plays a song of short isolated notes in the window
# under a virtual X server, with SDL's disk audio driver writing what the device plays at the
# device's pace. For each note, the time its key lit in the window's pictures (its frame log)
# is compared with the time the note's onset was written: within a display frame (18 ms) with
# the latency correction, and clearly early with it off.
# Usage: latency_test.sh KAVO LATENCY_PROBE DATA_DIR WORK_DIR
set -euo pipefail
kavo=$1
probe=$2
data=$3
work=$4
rm -rf "$work"
mkdir -p "$work/program" "$work/songs" "$work/config"
# KAVO's state (where it was, the settings) stays in the test's own directory.
export XDG_STATE_HOME="$(realpath "$work")/state"
cp "$data"/KAVO.CFG "$data"/*.KMD "$work/program/"
# No reverb or chorus: each note ends in silence.
sed -i 's|^/L16|/L16\n/R0\n/C0|' "$work/program/KAVO.CFG"
"$probe" song "$work/songs/NOTES.MID"

# One run: latency_run NAME [KAVO OPTION]...
latency_run() {
  local name=$1
  shift
  local audio="$work/$name.raw"
  export XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio"
  # The X and D-Bus client libraries keep allocations to the end: not ours to report.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  rm -f "$audio"
  "$probe" watch "$audio" "$work/$name.writes" &
  local watcher=$!
  (cd "$work/songs" && exec "$kavo" --program-dir "$work/program" --drive "A=$work/program" \
    --drive "E=$work/songs" --soundfont /usr/share/sounds/sf2/TimGM6mb.sf2 \
    --scale 1 --frame-log "$work/$name.frames" "$@") >"$work/$name.out" 2>&1 &
  local pid=$!
  local win
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^KAVO' | head -1)
  [ -n "$win" ] || { kill $pid $watcher; echo "$name: no window"; return 1; }
  xdotool windowfocus --sync "$win"
  sleep 3  # start-up and its fade-in
  xdotool key Tab
  sleep 0.5
  xdotool key Return  # the Filer's cursor is on NOTES.MID
  sleep 11            # the song: 16 notes 0.6 s apart, from 1 s in
  xdotool key Escape
  sleep 0.5
  xdotool key Escape
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null || true
  wait $pid || true
  kill $watcher
  wait $watcher || true
}
export kavo probe work
# Real time on a shared machine: a run that met a busy moment is tried once more.
for attempt in 1 2; do
  xvfb-run -a -s "-screen 0 1600x1000x24" bash -c \
    "$(declare -f latency_run); latency_run corrected && latency_run uncorrected --audio-latency off"
  cat "$work/corrected.out" "$work/uncorrected.out"
  if "$probe" compare "$work/corrected" "$work/uncorrected"; then
    rm -f "$work"/*.frames  # the frame logs are large
    exit 0
  fi
  echo "attempt $attempt failed"
done
exit 1
