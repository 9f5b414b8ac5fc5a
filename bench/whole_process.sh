#!/usr/bin/env bash
# Whole-process CPU of KAVO playing a demo song for 60 seconds in real time (headless, so no
# window or sound device takes its share), against the fluidsynth command playing the same
# file with the same soundfont at the same rate, also in real time. Not run by the tests.
#
# Usage: bench/whole_process.sh [BUILD_DIR] [SONG]
#   BUILD_DIR  an optimised build (default build/release, built here when kavo is missing)
#   SONG       a file of the build's demo directory (default KIRAKIRA.MID)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$repo/build/release}")
song=${2:-KIRAKIRA.MID}
seconds=60

if [ ! -x "$build/src/frontend/kavo" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
fi
kavo=$build/src/frontend/kavo
demo=$build/demo

if ! command -v fluidsynth >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "the benchmark needs the Debian package fluidsynth: sudo apt-get install -y fluidsynth" >&2
    exit 1
  fi
  # Without its recommendations: they bring a larger soundfont, which the driver would then
  # prefer to the one installed by the set-up script.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fluidsynth \
    >/dev/null 2>&1
fi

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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# KAVO's program directory with the song looping for ever (/F0), so that music plays for the
# whole run; fluidsynth gets the file three times over for the same reason.
mkdir -p "$work/program" "$work/songs"
cp "$demo/KAVOMIDI.KMD" "$work/program/"
sed 's|^/F[0-9]*|/F0|' "$demo/KAVO.CFG" >"$work/program/KAVO.CFG"
cp "$demo/$song" "$work/songs/"

# Runs a command and prints the CPU seconds (user + system, children included) and the wall
# seconds it took.
measure() {
  python3 - "$@" <<'EOF'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - start
use = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{use.ru_utime + use.ru_stime:.2f} {wall:.2f}")
EOF
}

# Start-up and its fade-in, the Filer, RETURN on the song, then the music.
script="wait 112; key TAB; wait 5; key RETURN; wait ${seconds}000ms"
read -r kavo_cpu kavo_wall < <(cd "$work/songs" && measure "$kavo" --headless --real-time \
  --program-dir "$work/program" --drive "A=$work/program" --drive "E=$work/songs" \
  --script "$script")
# The same run on stepped time: what the music costs when nothing waits for the clock.
read -r stepped_cpu stepped_wall < <(cd "$work/songs" && measure "$kavo" --headless \
  --program-dir "$work/program" --drive "A=$work/program" --drive "E=$work/songs" \
  --script "$script")
# The file audio driver paces itself in real time; the output goes nowhere.
read -r fs_cpu fs_wall < <(measure timeout -s TERM "$seconds" fluidsynth -n -i -q -r 48000 \
  -a file -o audio.file.name=/dev/null -o audio.file.type=raw "$soundfont" \
  "$work/songs/$song" "$work/songs/$song" "$work/songs/$song")

echo "song:       $song, ${seconds} s of music"
echo "soundfont:  $soundfont"
printf '%-34s %8s %8s\n' "" "CPU s" "wall s"
printf '%-34s %8s %8s\n' "kavo --headless --real-time" "$kavo_cpu" "$kavo_wall"
printf '%-34s %8s %8s\n' "kavo --headless (stepped time)" "$stepped_cpu" "$stepped_wall"
printf '%-34s %8s %8s\n' "fluidsynth (file driver, real time)" "$fs_cpu" "$fs_wall"
python3 -c "import sys; k, f = map(float, sys.argv[1:]); print(f'CPU ratio KAVO / fluidsynth: {k / f:.2f}' if f > 0 else 'fluidsynth used no measurable CPU')" \
  "$kavo_cpu" "$fs_cpu"
