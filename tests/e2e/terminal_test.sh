#!/usr/bin/env bash
# What a user sees on the terminal when KAVO cannot start: the program's own message, one
# English line saying what failed and where, exit status 1; a soundfont that cannot be loaded
# named with the reason; and, with no usable sound device, one line of KAVO's and none of the
# sound library's (which --verbose shows).
# Usage: terminal_test.sh KAVO KAVO_STANDIN MODULE_DIR WORK_DIR
set -euo pipefail
kavo=$(realpath "$1")
standin=$(realpath "$2")
modules=$(realpath "$3")
work=$4
rm -rf "$work"
mkdir -p "$work"
# KAVO's state (where it was, the settings) stays in the test's own directory.
export XDG_STATE_HOME="$(realpath "$work")/state"
work=$(realpath "$work")
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# expect NAME STATUS STDOUT_LINE STDERR_TEXT COMMAND...: the exit status, a line of standard
# output (empty: none expected), and the whole of standard error.
expect() {
  local name=$1 status=$2 out_line=$3 err_text=$4
  shift 4
  local got=0
  "$@" >"$work/$name.out" 2>"$work/$name.err" || got=$?
  echo "--- $name (exit $got)"
  cat "$work/$name.out" "$work/$name.err"
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status"
  if [ -n "$out_line" ]; then
    # The program's console lines end in CR LF.
    tr -d '\r' <"$work/$name.out" | grep -qxF -- "$out_line" ||
      fail "$name: no output line \"$out_line\""
  fi
  [ "$(cat "$work/$name.err")" = "$err_text" ] || fail "$name: standard error differs"
}

# program DIR CFG_TEXT: a program directory holding KAVO.CFG (none when CFG_TEXT is "-").
program() {
  mkdir -p "$work/$1"
  [ "$2" = "-" ] || printf '%b' "$2" >"$work/$1/KAVO.CFG"
  echo "$work/$1"
}

headless() {
  local dir=$1
  shift
  (cd "$dir" && "$kavo" --headless --program-dir "$dir" --drive "A=$dir" --script "wait 10" "$@")
}

dir=$(program nocfg -)
expect missing_cfg 1 "KAVO.CFG がオープンできません。" \
  "kavo: start-up failed: cannot open the configuration file A:\\KAVO.CFG ($dir/KAVO.CFG): no such file" \
  headless "$dir"

dir=$(program nomodule '*OPTION\r\n/T80\r\n')
expect no_module_section 1 "" \
  "kavo: start-up failed: the configuration file A:\\KAVO.CFG ($dir/KAVO.CFG) has no *MODULE section listing the driver modules" \
  headless "$dir"

dir=$(program missing '*MODULE\r\nNONE.KMD\r\n')
expect missing_module 1 "モジュールの登録がされていません。:NONE.KMD" \
  "kavo: start-up failed: cannot load the driver module A:\\NONE.KMD ($dir/NONE.KMD) listed in A:\\KAVO.CFG ($dir/KAVO.CFG): no such file" \
  headless "$dir"

dir=$(program notmodule '*MODULE\r\nKAVO.CFG\r\n')
expect not_a_module 1 "モジュールの登録がされていません。:KAVO.CFG" \
  "kavo: start-up failed: cannot load the driver module A:\\KAVO.CFG ($dir/KAVO.CFG) listed in A:\\KAVO.CFG ($dir/KAVO.CFG): not a module file (it does not begin with \"KAVO\")" \
  headless "$dir"

# PING.KMD answers every call, the probe too, with 1234h: its driver is not resident.
dir=$(program nodriver '*MODULE\r\nPING.KMD\r\n')
cp "$modules/PING.KMD" "$dir/"
expect no_driver 1 "登録されているモジュールに対応した音源ドライバーが常駐していません。" \
  "kavo: start-up failed: no module found its sound driver resident (tried PING.KMD in A:\\ ($dir))" \
  headless "$dir"

dir=$(program soundfont -)
expect missing_soundfont 1 "" \
  "kavo: MIDI driver: cannot load the soundfont $work/none.sf2: no such file" \
  headless "$dir" --soundfont "$work/none.sf2"
expect not_a_soundfont 1 "" \
  "kavo: MIDI driver: cannot load the soundfont $dir: is a directory" \
  headless "$dir" --soundfont "$dir"

# The window with a sound device that ALSA cannot open: ALSA would write its own lines.
window() {
  export SDL_AUDIODRIVER=alsa XDG_CONFIG_HOME="$work"
  "$standin" --program-dir "$work" --audio-device nosuch "$@" >"$work/window.out" 2>&1 &
  local pid=$!
  local win
  # The title says it too.
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^KAVO.* - no sound$' | head -1)
  [ -n "$win" ] && xdotool key --window "$win" Escape
  wait "$pid" || true
  cat "$work/window.out"
}
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
  export standin work
  quiet=$(xvfb-run -a -n $((200 + RANDOM % 600)) bash -c "$(declare -f window); window")
  echo "--- no sound device"
  echo "$quiet"
  [ "$quiet" = 'kavo: no sound: cannot open the audio device "nosuch": No such device.' ] ||
    fail "no sound device: not KAVO's one line"
  verbose=$(xvfb-run -a -n $((200 + RANDOM % 600)) bash -c "$(declare -f window); window --verbose")
  echo "--- no sound device, --verbose (ALSA lines counted)"
  grep -v '^kavo: ALSA: ' <<<"$verbose" || true
  echo "$(grep -c '^kavo: ALSA: ' <<<"$verbose") ALSA lines"
  grep -q '^kavo: ALSA: ' <<<"$verbose" || fail "--verbose: no ALSA line"
  grep -q '^ALSA lib' <<<"$quiet$verbose" && fail "an ALSA line of its own"
else
  echo "skipped the sound device part: xvfb-run or xdotool missing"
fi
exit $failed
