# Shared by the whole-process benchmarks: the build, the soundfont, the song, KAVO's program
# directory, interleaved repetition and the report line. Sourced, not run.
#
# Every script takes BUILD_DIR (an optimised build; default build/release, built when kavo is
# missing) as its first argument and REPEATS (default 3) from the environment.

bench_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir=$bench_repo/bench
build=$(realpath -m "${1:-$bench_repo/build/release}")
repeats=${REPEATS:-3}

if [ ! -x "$build/src/frontend/kavo" ]; then
  cmake -S "$bench_repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
fi
kavo=$build/src/frontend/kavo
demo=$build/demo

# The soundfont the MIDI driver takes: the first of its list that exists.
soundfont=
for f in /usr/share/sounds/sf2/FluidR3_GM.sf2 /usr/share/sounds/sf2/TimGM6mb.sf2 \
  /usr/share/sounds/sf2/sf_GMbank.sf2 /usr/share/sounds/sf2/default-GM.sf2; do
  if [ -f "$f" ]; then
    soundfont=$(realpath "$f")
    break
  fi
done
[ -n "$soundfont" ] || { echo "no General MIDI soundfont in /usr/share/sounds/sf2" >&2; exit 1; }

bench_work=$(mktemp -d /dev/shm/kavo-bench-XXXXXX 2>/dev/null || mktemp -d)
# KAVO remembers where it was: the benchmarks' runs keep that to themselves.
export XDG_STATE_HOME=$bench_work/state
trap 'bench_cleanup' EXIT
bench_pids=()
bench_cleanup() {
  for pid in "${bench_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$bench_work"
}

# KAVO's program directory with the song looping for ever (/F0), and a song directory with the
# benchmark's song (16 channels, 32 notes held) of $1 seconds.
bench_program() {
  bench_program_dir
  python3 "$bench_dir/bench_song.py" "$bench_work/songs/BENCH.MID" "${1:-120}"
}
# The same with the demo directory's file $1 as the song.
bench_demo_song() {
  bench_program_dir
  cp "$demo/$1" "$bench_work/songs/"
}
bench_program_dir() {
  mkdir -p "$bench_work/program" "$bench_work/songs"
  cp "$demo/KAVOMIDI.KMD" "$bench_work/program/"
  sed 's|^/F[0-9]*|/F0|' "$demo/KAVO.CFG" >"$bench_work/program/KAVO.CFG"
}
kavo_drives=()
bench_drives() {
  kavo_drives=(--program-dir "$bench_work/program" --drive "A=$bench_work/program"
    --drive "E=$bench_work/songs")
}

need_fluidsynth() {
  command -v fluidsynth >/dev/null && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "the benchmark needs the Debian package fluidsynth: sudo apt-get install -y fluidsynth" >&2
    exit 1
  fi
  # Without its recommendations: they bring a larger soundfont, which the driver would then
  # prefer to the one installed by the set-up script.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fluidsynth \
    >/dev/null 2>&1
}

need_openmpt123() {
  command -v openmpt123 >/dev/null && return 0
  echo "the benchmark needs the Debian package openmpt123 (scripts/install-deps.sh)" >&2
  exit 1
}

# An X server without a GPU for the window rows: sets DISPLAY, and xvfb_pid for measuring it.
start_xvfb() {
  local n
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    bench_pids+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 100); do
      xdpyinfo >/dev/null 2>&1 && return 0
      [ -e "/tmp/.X11-unix/X$n" ] && sleep 0.2 && return 0
      sleep 0.05
    done
    echo "Xvfb did not start" >&2
    exit 1
  done
}

# json FIELD LINE: one field of a proc_run.py line.
json() { python3 -c 'import json,sys; print(json.loads(sys.argv[2])[sys.argv[1]])' "$1" "$2"; }

# median VALUES...
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# verdict NAME VALUE OP GOAL UNIT: the report line, "met" when VALUE OP GOAL holds.
verdict() {
  local ok
  ok=$(python3 -c "import sys; v,g=float(sys.argv[1]),float(sys.argv[3]); print('met' if (v<=g if sys.argv[2]=='<=' else v>=g) else 'NOT met')" "$2" "$3" "$4")
  printf '%-44s %10s %-3s  (goal %s %s %s)  %s\n' "$1" "$2" "$5" "$3" "$4" "$5" "$ok"
}

# demo_song_against_floor FLOOR SONG ROUNDS SECONDS WHAT: whole-process CPU of KAVO playing the
# demo directory's SONG in real time (headless, so no window or sound device takes its share;
# start-up, the Filer, RETURN on the song, then SECONDS of music, the song looping for ever)
# against the floor program FLOOR (a target of the build: FLOOR SONG 4800 SECONDS, woken every
# 100 ms), for as long; the runs alternate (A B A B ...), the ratio is of the medians, the goal
# 1.3x. WHAT names the song in the report.
demo_song_against_floor() {
  local floor=$build/bench/$1 song=$2 rounds=$3 seconds=$4 what=$5
  [ -x "$floor" ] || cmake --build "$build" -j "$(nproc)" --target "$1" >/dev/null
  bench_demo_song "$song"
  bench_drives
  local work=$bench_work
  run_kavo() {
    local play=${1:-key RETURN; }
    (cd "$work/songs" && python3 "$bench_dir/proc_run.py" -- "$kavo" --headless --real-time \
      "${kavo_drives[@]}" --script "wait 112; key TAB; wait 5; ${play}wait $((seconds * 1000))ms")
  }
  # As long as KAVO's run, whose start-up takes 2 s.
  run_floor() {
    python3 "$bench_dir/proc_run.py" -- "$floor" "$work/songs/$song" 4800 "$((seconds + 2))"
  }
  local kavo_cpu=() floor_cpu=() r
  for r in $(seq "$rounds"); do
    kavo_cpu+=("$(json cpu_s "$(run_kavo)")")
    floor_cpu+=("$(json cpu_s "$(run_floor)")")
    printf 'round %d: kavo %.2f s, floor %.2f s\n' "$r" "${kavo_cpu[-1]}" "${floor_cpu[-1]}"
  done
  local idle k f ratio
  idle=$(json cpu_s "$(run_kavo " ")")
  k=$(median "${kavo_cpu[@]}")
  f=$(median "${floor_cpu[@]}")
  echo "song: $song, $seconds s of music a run, $rounds rounds"
  printf 'median CPU s: kavo --headless --real-time %.2f, floor %.2f\n' "$k" "$f"
  printf 'kavo without music for as long (the program and its display alone): %.2f\n' "$idle"
  ratio=$(python3 -c "import sys; k,f=map(float,sys.argv[1:]); print(f'{k/f:.2f}' if f>0 else '')" "$k" "$f")
  [ -z "$ratio" ] || verdict "$what, headless in real time, / floor" "$ratio" "<=" 1.3 "x"
}
