#!/usr/bin/env bash
# The window started from a directory that no drive of the settings holds (the settings map
# only C: to a music directory): it opens, the directory having got a free drive letter,
# instead of refusing to start.
# Usage: window_start_dir_test.sh KAVO_STANDIN WORK_DIR
set -euo pipefail
kavo=$1
work=$2
rm -rf "$work"
mkdir -p "$work/config/kavo" "$work/music" "$work/elsewhere" "$work/prog"
# KAVO's state (where it was, the settings) stays in the test's own directory.
export XDG_STATE_HOME="$(realpath "$work")/state"
printf 'drive = C=%s\n' "$work/music" >"$work/config/kavo/kavo.conf"

run_window() {
  export XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  cd "$work/elsewhere"
  "$kavo" --program-dir "$work/prog" --test-tone 440 >"$work/window.out" 2>&1 &
  local pid=$!
  local win
  win=$(timeout 60 xdotool search --sync --onlyvisible --name '^KAVO' | head -1) || {
    kill $pid 2>/dev/null || true
    wait $pid || echo "exit status $?" >>"$work/window.out"
    return 1
  }
  xdotool windowfocus --sync "$win"
  xdotool key Escape
  wait $pid || true
}
export kavo work
if ! xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$(declare -f run_window); run_window"; then
  cat "$work/window.out"
  echo "no window opened"
  exit 1
fi
echo "the window opened in a directory on no configured drive"
