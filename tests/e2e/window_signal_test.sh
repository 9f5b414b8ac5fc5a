#!/usr/bin/env bash
# The window ends on SIGINT and on SIGTERM, exit status 0, while it waits for its next retrace
# with nothing to do (idle on the play screen, where no X event would wake it) and while it plays.
# Usage: window_signal_test.sh KAVO DEMO_DIR WORK_DIR
set -euo pipefail
kavo=$(realpath "$1")
demo=$(realpath "$2")
work=$3
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# Running, not ended (an ended child stays a zombie until it is waited for).
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

# One case: signal_case NAME SIGNAL [SONG]; prints NAME and the exit status.
signal_case() {
  local name=$1 signal=$2
  shift 2
  export SDL_AUDIODRIVER=dummy XDG_STATE_HOME="$work/state-$name"
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  cd "$demo"
  # A job started in the background ignores SIGINT, which SDL then leaves alone: given back.
  python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$kavo" --program-dir "$demo" --soundfont /usr/share/sounds/sf2/TimGM6mb.sf2 "$@" \
    >"$work/$name.out" 2>&1 &
  local pid=$!
  timeout 30 xdotool search --sync --onlyvisible --name '^KAVO' >/dev/null || true
  sleep 3  # start-up and the fade-in: then nothing moves on the play screen
  local status=0
  kill -s "$signal" $pid
  for _ in $(seq 200); do
    running $pid || break
    sleep 0.05
  done
  if running $pid; then
    echo "$name: still running 10 s after SIG$signal"
    kill -KILL $pid
  fi
  wait $pid || status=$?
  echo "$name $status"
}
export kavo demo work

runs() {
  signal_case idle_int INT
  signal_case idle_term TERM
  signal_case playing_int INT ODETOJOY.MID
}
xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1600x1000x24" \
  bash -c "$(declare -f running signal_case runs); runs" | tee "$work/results"

failed=0
for name in idle_int idle_term playing_int; do
  awk -v n="$name" '$1 == n && $2 == 0 { ok = 1 } END { exit !ok }' \
    "$work/results" || { echo "FAIL: $name"; cat "$work/$name.out"; failed=1; }
done
[ $failed -eq 0 ] && echo "the window ended on each signal"
exit $failed
