#!/usr/bin/env bash
# Whole-process CPU of KAVO playing the YM2608 demo log in real time (headless, so no window or
# sound device takes its share) against the floor: a program that only reads the same log and
# renders it with the machine's chip cores at 48 kHz, woken every 100 ms as headless real time
# is, for as long. The runs alternate (A B A B ...); the ratio is of the medians. Not run by the
# tests.
#
# Usage: bench/logs_whole_process.sh [BUILD_DIR] [ROUNDS] [SECONDS] [LOG]
#   BUILD_DIR  an optimised build (default build/release, built here when kavo is missing)
#   LOG        a file of the demo directory (default the YM2608 piece)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
demo_song_against_floor logs_floor "${4:-GREENSLV.VGM}" "${2:-5}" "${3:-20}" "register log"
