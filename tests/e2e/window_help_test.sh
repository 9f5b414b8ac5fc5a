#!/usr/bin/env bash
# HELP in the window: End opens the play screen's key summary and End again closes it; the
# screenshot key's pictures equal the golden pictures of the headless runs.
# Usage: window_help_test.sh KAVO DEMO_DIR GOLDEN_DIR WORK_DIR
set -euo pipefail
kavo=$(realpath "$1")
demo=$(realpath "$2")
golden=$(realpath "$3")
work=$4
rm -rf "$work"
mkdir -p "$work/pictures" "$work/config"
# KAVO's state (where it was, the settings) stays in the test's own directory.
export XDG_STATE_HOME="$(realpath "$work")/state"
work=$(realpath "$work")
printf 'XDG_PICTURES_DIR="%s"\n' "$work/pictures" >"$work/config/user-dirs.dirs"
# The demo with the module showing sixteen tracks (/N16), the look the goldens were made with.
mkdir -p "$work/demo"
cp "$demo"/* "$work/demo/"
sed 's|^/L16|/L16\n/N16|' "$demo/KAVO.CFG" >"$work/demo/KAVO.CFG"
demo=$work/demo

run_window() {
  export XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  cd "$demo"
  "$kavo" --program-dir "$demo" --soundfont /usr/share/sounds/sf2/TimGM6mb.sf2 \
    >"$work/window.out" 2>&1 &
  local pid=$!
  local win
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^KAVO' | head -1)
  xdotool windowfocus --sync "$win"
  sleep 3  # start-up and the fade-in
  local shots=0
  for step in help back; do
    xdotool key End
    sleep 1
    xdotool key F12
    shots=$((shots + 1))
    for _ in $(seq 100); do
      [ "$(grep -c "screenshot saved" "$work/window.out")" -ge "$shots" ] && break
      sleep 0.1
    done
    sleep 1.1  # screenshots are named by the second
  done
  xdotool key Escape
  wait $pid || true
}
export kavo demo work
xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1600x1000x24" bash -c "$(declare -f run_window); run_window"

cat "$work/window.out"
mapfile -t shots < <(sed -n 's/^kavo: screenshot saved to //p' "$work/window.out")
[ "${#shots[@]}" -eq 2 ] || { echo "FAIL: ${#shots[@]} screenshots, not 2"; exit 1; }
failed=0
cmp "${shots[0]}" "$golden/help_play_screen.png" || { echo "FAIL: the summary differs"; failed=1; }
cmp "${shots[1]}" "$golden/startup_play_screen.png" || { echo "FAIL: not back"; failed=1; }
[ $failed -eq 0 ] && echo "HELP opened and closed the summary in the window"
exit $failed
