#!/usr/bin/env bash
# The window under a virtual X server: keys typed through X reach the program, and the
# screenshot key's PNG equals the headless shot taken after the same keys.
# Usage: window_test.sh KAVO_STANDIN WORK_DIR
set -euo pipefail
kavo=$1
work=$2
rm -rf "$work"
mkdir -p "$work/pictures" "$work/config" "$work/start"
# KAVO's state (where it was, the settings) stays in the test's own directory.
export XDG_STATE_HOME="$(realpath "$work")/state"
printf 'XDG_PICTURES_DIR="%s"\n' "$work/pictures" >"$work/config/user-dirs.dirs"

keys=(a b Shift+F1 Down F10)
script="key A; key B; key SHIFT+F1; key DOWN; key F10; wait 10; shot $work/headless.png"
cd "$work/start"
XDG_CONFIG_HOME="$work/config" "$kavo" --headless --program-dir "$work/start" \
  --script "$script" >/dev/null || [ $? -eq 2 ]

run_window() {
  export XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy
  # The X and D-Bus client libraries keep allocations to the end: not ours to report.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  "$kavo" --program-dir "$work/start" --test-tone 440 >"$work/window.out" 2>&1 &
  local pid=$!
  local win
  win=$(xdotool search --sync --onlyvisible --name '^KAVO' | head -1)
  xdotool windowfocus --sync "$win"
  for k in "${keys[@]}"; do xdotool key --delay 30 "$k"; done
  sleep 1  # the program takes its keys at its next frames
  xdotool key F12
  for _ in $(seq 100); do grep -q "screenshot saved" "$work/window.out" && break; sleep 0.1; done
  # Idle CPU of the process over two seconds of wall time.
  local t0 t1
  t0=$(awk '{print $14 + $15}' /proc/$pid/stat)
  sleep 2
  t1=$(awk '{print $14 + $15}' /proc/$pid/stat)
  echo "idle CPU: $(( (t1 - t0) * 1000 / $(getconf CLK_TCK) / 2 )) ms per second" >"$work/idle_cpu"
  xdotool key Escape
  wait $pid || true
}
export kavo work
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$(declare -p keys); $(declare -f run_window); run_window"

cat "$work/window.out"
cat "$work/idle_cpu"
shot=$(sed -n 's/^kavo: screenshot saved to //p' "$work/window.out")
[ -n "$shot" ] || { echo "no screenshot was saved"; exit 1; }
case "$shot" in "$work/pictures/"*) ;; *) echo "screenshot not in the pictures directory"; exit 1 ;; esac
cmp "$shot" "$work/headless.png" || { echo "window and headless screenshots differ"; exit 1; }
echo "window screenshot matches the headless one"
