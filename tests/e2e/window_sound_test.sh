#!/usr/bin/env bash
# The window with an audio device that cannot be opened: the terminal and the window title say
# so, and a pause (f8) shows in the title as well.
# Usage: window_sound_test.sh KAVO DEMO_DIR WORK_DIR
set -euo pipefail
kavo=$(realpath "$1")
demo=$(realpath "$2")
work=$3
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

run_window() {
  export SDL_AUDIODRIVER=dummy
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  cd "$demo"
  "$kavo" --program-dir "$demo" --audio-device "no such device" \
    --soundfont /usr/share/sounds/sf2/TimGM6mb.sf2 ODETOJOY.MID >"$work/window.out" 2>&1 &
  local pid=$!
  local win
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^KAVO.* - no sound$' | head -1)
  xdotool windowfocus --sync "$win"
  sleep 3  # start-up and the fade-in
  xdotool key F8
  timeout 10 xdotool search --sync --name '^KAVO.* - paused - no sound$' >"$work/paused" || true
  xdotool key Escape
  wait $pid || true
}
export kavo demo work
xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1600x1000x24" bash -c "$(declare -f run_window); run_window"

cat "$work/window.out"
failed=0
grep -q '^kavo: no sound: cannot open the audio device "no such device"' "$work/window.out" ||
  { echo "FAIL: the terminal does not say it"; failed=1; }
[ -s "$work/paused" ] || { echo "FAIL: the title does not say paused"; failed=1; }
[ $failed -eq 0 ] && echo "the title said no sound, then paused"
exit $failed
