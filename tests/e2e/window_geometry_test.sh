#!/usr/bin/env bash
# The window's size on desktops of common sizes, under a virtual X server with a window manager:
# the largest zoom whose window (with its frame) fits, an explicit --scale that does not fit
# reduced with a line saying so, full screen filling the screen with the picture's aspect; and
# with no display at all, a message and exit status 1 at once.
# Usage: window_geometry_test.sh KAVO_STANDIN WORK_DIR
set -euo pipefail
kavo=$(realpath "$1")
work=$2
rm -rf "$work"
mkdir -p "$work/config" "$work/start"
# KAVO's state (where it was, the settings) stays in the test's own directory.
export XDG_STATE_HOME="$(realpath "$work")/state"
export XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy
# The X and D-Bus client libraries keep allocations to the end: not ours to report.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
cd "$work/start"
# Each run starts its search for a free X display at a random number: other test runs on the
# same machine must not race it for one.
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Under X: starts the window manager and KAVO with the arguments, then prints "window WxH" (the
# client area), after Alt+Enter "switched WxH" and "picture WxH+X+Y" (the box of the screen's
# non-black pixels: the stand-in's background is dark grey, not black), then the lines KAVO wrote.
measure() {
  # The window manager runs its start-up command once it manages windows: a window mapped
  # before that may never be shown (SDL then waits for it for ever).
  rm -f "$work/wm_ready"
  openbox --startup "touch $work/wm_ready" >/dev/null 2>&1 &
  for _ in $(seq 200); do
    [ -e "$work/wm_ready" ] && break
    sleep 0.05
  done
  "$kavo" --program-dir "$work/start" "$@" >"$work/kavo.out" 2>&1 &
  local pid=$!
  local win
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^KAVO' | head -1)
  if [ -z "$win" ]; then
    # No window to measure: this KAVO must not linger into the next attempt's search.
    echo "no visible KAVO window within 30 s"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    cat "$work/kavo.out"
    return
  fi
  sleep 1  # the window settles on its size
  xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print "window " w "x" h}'
  xdotool windowfocus --sync "$win"
  xdotool key alt+Return
  sleep 1
  xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print "switched " w "x" h}'
  xwd -root -silent >"$work/screen.xwd"
  python3 - "$work/screen.xwd" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", data[:100])
header_size, width, height, bpp, bpl, ncolors = h[0], h[4], h[5], h[11], h[12], h[19]
pixels = data[header_size + 12 * ncolors:]
step = bpp // 8
xs, ys = [], []
for y in range(height):
    row = pixels[y * bpl:y * bpl + width * step]
    lit = [x for x in range(width) if any(row[x * step:x * step + 3])]
    if lit:
        ys.append(y)
        xs += [lit[0], lit[-1]]
if ys:
    print("picture %dx%d+%d+%d" % (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1, min(xs), min(ys)))
else:
    print("picture none")
PY
  xdotool key Escape
  wait "$pid" || true
  cat "$work/kavo.out"
}
export kavo work

# check SCREEN EXPECTED ARGS...: EXPECTED holds the lines that must appear, separated by '|'.
# A run that missed a line is tried once more: on a busy machine the window manager may still be
# re-creating the window when it is measured.
check() {
  local screen=$1 expected=$2
  shift 2
  local got line missing attempt
  IFS='|' read -ra lines <<<"$expected"
  for attempt in 1 2; do
    got=$(xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 ${screen}x24" \
      bash -c "$(declare -f measure); measure \"\$@\"" measure "$@")
    echo "--- ${screen} $* (attempt $attempt)"
    echo "$got"
    missing=()
    for line in "${lines[@]}"; do
      grep -qxF -- "$line" <<<"$got" || missing+=("$line")
    done
    [ ${#missing[@]} -eq 0 ] && return
  done
  for line in "${missing[@]}"; do fail "${screen} $*: no line \"$line\""; done
}

# A laptop screen: 2x (1280x800) and its frame do not fit 768 lines.
check 1366x768 "window 640x400|switched 1366x768|picture 1229x768+68+0"
check 1366x768 "window 640x480|switched 1366x768|picture 1024x768+171+0" --aspect
check 1600x1000 "window 1280x800|switched 1600x1000|picture 1600x1000+0+0"
check 1600x1000 "window 1280x800|kavo: --scale 3 does not fit the desktop (1600x1000): using 2" \
  --scale 3
check 1920x1080 "window 1280x800|switched 1920x1080|picture 1728x1080+96+0" --scale 2
# Full screen from the start, and back to a window that fits.
check 1366x768 "window 1366x768|switched 640x400" --fullscreen

echo "--- no display"
start=$(date +%s)
status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$kavo" --program-dir "$work/start" \
  >"$work/nodisplay.out" 2>&1 || status=$?
cat "$work/nodisplay.out"
[ "$status" -eq 1 ] || fail "no display: exit status $status, not 1"
grep -q "^kavo: cannot open a window: " "$work/nodisplay.out" || fail "no display: no message"
[ $(($(date +%s) - start)) -lt 10 ] || fail "no display: it did not end at once"

exit $failed
