#!/usr/bin/env bash
# A 3-minute video: KAVO playing a demo song (repeated) to a 1280x800 H.264 and AAC MP4 with
# --video, against the `ffmpeg` command encoding the same kind of frames from raw input with the
# same settings (libx264 veryfast, CRF 12, chroma QP offset -4, AAC 192 kb/s, fast start).
# ffmpeg's raw input is the first 20 seconds of KAVO's own video decoded to yuv420p in memory
# (1.7 GB), looped to the same 10,156 pictures, with the sound of KAVO's run from a WAV file:
# the song repeats, so the pictures are those KAVO encodes. Runs interleave, REPEATS times;
# medians of the wall-clock times.
#
# Usage: bench/video.sh [BUILD_DIR] [SONG]      goals: <= 30 s, <= 2x ffmpeg
set -euo pipefail
source "$(dirname "$0")/lib.sh"
song=${2:-KIRAKIRA.MID}
command -v ffmpeg >/dev/null || { echo "the benchmark needs ffmpeg (Debian ffmpeg)" >&2; exit 1; }
bench_demo_song "$song"
# The song again and again, for ever: the length is the video's.
sed -i 's|^/P[0-9]*|/P3|' "$bench_work/program/KAVO.CFG"
bench_drives
length=180
frames=$(python3 -c "import math; print(math.ceil($length * 1e9 / 17724211))")
video=$bench_work/kavo.mp4
raw=$bench_work/raw.yuv

kavo_run() {
  (cd "$bench_work/songs" && python3 "$bench_dir/proc_run.py" -- "$kavo" --no-resume \
    "${kavo_drives[@]}" --video "$video" --video-length "$length" "$@" "$song")
}
ffmpeg_run() {
  python3 "$bench_dir/proc_run.py" -- ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p \
    -s 1280x800 -framerate 1000000000/17724211 -stream_loop -1 -i "$raw" \
    -i "$bench_work/kavo.wav" -frames:v "$frames" -c:v libx264 -preset veryfast -crf 12 \
    -x264-params chroma-qp-offset=-4 -color_range tv -colorspace bt709 -color_primaries bt709 \
    -color_trc bt709 -c:a aac -b:a 192k -movflags +faststart "$bench_work/ffmpeg.mp4"
}

# The reference's input, from a first run of KAVO (not measured).
kavo_run --wav "$bench_work/kavo.wav" >/dev/null
ffmpeg -v error -i "$video" -t 20 -f rawvideo -pix_fmt yuv420p "$raw"
got=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets \
  -of csv=p=0 "$video")
[ "$got" = "$frames" ] || { echo "KAVO's video has $got pictures, not $frames" >&2; exit 1; }

kavo_s=()
ffmpeg_s=()
ratios=()
printf '%-4s %10s %10s %8s\n' run "KAVO s" "ffmpeg s" ratio
for i in $(seq "$repeats"); do
  k=$(json wall_s "$(kavo_run)")
  f=$(json wall_s "$(ffmpeg_run)")
  r=$(python3 -c "print(f'{$k / $f:.2f}')")
  kavo_s+=("$k")
  ffmpeg_s+=("$f")
  ratios+=("$r")
  printf '%-4s %10.2f %10.2f %8s\n' "$i" "$k" "$f" "$r"
done
printf 'KAVO file %s bytes, ffmpeg file %s bytes\n' "$(stat -c %s "$video")" \
  "$(stat -c %s "$bench_work/ffmpeg.mp4")"
verdict "3-minute video, 1280x800 H.264" "$(printf %.1f "$(median "${kavo_s[@]}")")" "<=" 30 "s"
verdict "KAVO over ffmpeg from raw frames" "$(median "${ratios[@]}")" "<=" 2 "x"
