#!/usr/bin/env bash
# The window shows exactly the frame of the screenshot key: the play screen in the window under
# a virtual X server, playing and then paused, dumped with xwd, against the screenshot scaled as
# the window scales it, at
# a whole zoom, at a zoom that is not whole (aspect correction), in full screen (under a window
# manager, a size of no whole zoom), and on an X server that shares no memory (SDL's window surface
# in place of the window's own shared image).
# Usage: window_picture_test.sh KAVO DEMO_DIR WORK_DIR
set -euo pipefail
kavo=$(realpath "$1")
demo=$(realpath "$2")
work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/pictures" "$work/config"
work=$(realpath "$work")
export XDG_STATE_HOME="$work/state"
printf 'XDG_PICTURES_DIR="%s"\n' "$work/pictures" >"$work/config/user-dirs.dirs"

# One case under its own X server: picture NAME [KAVO OPTION]...; with WM=1 under a window manager.
picture() {
  local name=$1
  shift
  export XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  if [ "${WM:-0}" = 1 ]; then
    rm -f "$work/wm_ready"
    openbox --startup "touch $work/wm_ready" >/dev/null 2>&1 &
    for _ in $(seq 200); do
      [ -e "$work/wm_ready" ] && break
      sleep 0.05
    done
  fi
  cd "$demo"
  "$kavo" --program-dir "$demo" --soundfont /usr/share/sounds/sf2/TimGM6mb.sf2 --verbose "$@" \
    ODETOJOY.MID >"$work/$name.out" 2>&1 &
  local pid=$!
  local win
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^KAVO' | head -1)
  [ -n "$win" ] || { kill $pid; echo "$name: no window"; return 1; }
  xdotool windowfocus --sync "$win"
  # Start-up, the fade-in and a window manager's resizing, then some music: rows change one by
  # one. Paused, the picture stands still.
  sleep 5
  xdotool key F8
  sleep 1
  xdotool key F12
  for _ in $(seq 100); do grep -q "screenshot saved" "$work/$name.out" && break; sleep 0.1; done
  sleep 0.5
  xwd -id "$win" -silent >"$work/$name.xwd"
  xdotool key Escape
  wait $pid || true
}
export kavo demo work

failed=0
check() {
  local name=$1 screen=$2
  shift 2
  xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 ${screen}x24 ${XVFB_ARGS:-}" \
    bash -c "$(declare -f picture); picture \"\$@\"" picture "$name" "$@" || true
  local shot geometry
  shot=$(sed -n 's/^kavo: screenshot saved to //p' "$work/$name.out" | tail -1)
  geometry=$(sed -n 's/^kavo: picture \([0-9]*\)x\([0-9]*\) at \([0-9]*\),\([0-9]*\) in .*/\3 \4 \1 \2/p' \
    "$work/$name.out" | tail -1)
  echo "--- $name: picture (x y w h) $geometry"
  if [ -z "$shot" ] || [ -z "$geometry" ] || [ ! -s "$work/$name.xwd" ]; then
    cat "$work/$name.out"
    echo "FAIL: $name: no screenshot, picture line or window dump"
    failed=1
    return
  fi
  grep -q "^kavo: drawing ${DRAWING:-into a shared-memory image}" "$work/$name.out" ||
    { echo "FAIL: $name: not drawn ${DRAWING:-into a shared-memory image}"; failed=1; }
  # shellcheck disable=SC2086
  python3 "$here/window_picture.py" "$work/$name.xwd" "$shot" $geometry ||
    { echo "FAIL: $name: the window's picture is not the screenshot's"; failed=1; }
}

check whole_zoom 1600x1000 --scale 2
check aspect 1600x1000 --scale 2 --aspect
WM=1 check full_screen 1366x768 --fullscreen
XVFB_ARGS="-extension MIT-SHM" DRAWING="into the window's surface" check no_shared_memory 1600x1000 --scale 2
exit $failed
