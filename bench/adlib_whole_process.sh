#!/usr/bin/env bash
# Whole-process CPU of KAVO playing the demo AdLib song in real time (headless, so no window or
# sound device takes its share) against the floor: a program that only loads the same song with
# AdPlug and renders it with AdPlug's Nuked OPL3 emulator at 48 kHz, woken every 100 ms as
# headless real time is, for as long. The runs alternate (A B A B ...); the ratio is of the
# medians. Not run by the tests.
#
# Usage: bench/adlib_whole_process.sh [BUILD_DIR] [ROUNDS] [SECONDS] [SONG]
#   BUILD_DIR  an optimised build (default build/release, built here when kavo is missing)
#   SONG       a file of the demo directory (default the IMF piece)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
demo_song_against_floor adlib_floor "${4:-AMAZING.IMF}" "${2:-5}" "${3:-20}" "AdLib song"
