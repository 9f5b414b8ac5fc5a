#!/usr/bin/env python3
# Writes the benchmarks' song: sixteen channels with two notes held on each (32 notes sounding
# all the time), struck again every bar, at 120 BPM, for about SECONDS seconds.
# Usage: bench_song.py OUT.MID SECONDS
import struct
import sys

out, seconds = sys.argv[1], float(sys.argv[2])
ppq, tempo_us = 480, 500_000
bar = 4 * ppq  # 2 seconds
gap = 10       # ticks between a release and the next strike
bars = max(1, round(seconds / 2))


def vlq(v):
    b = [v & 0x7F]
    v >>= 7
    while v:
        b.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(b))


tracks = [vlq(0) + b'\xff\x03\x05BENCH' + vlq(0) + b'\xff\x51\x03' + tempo_us.to_bytes(3, 'big')
          + vlq(bars * bar) + b'\xff\x2f\x00']
for ch in range(16):
    keys = (42, 46) if ch == 9 else (36 + 3 * ch, 43 + 3 * ch)
    ev = bytearray(vlq(0) + bytes([0xC0 | ch, (8 * ch) % 128]))
    for n in range(bars):
        delta = 0 if n == 0 else gap
        ev += vlq(delta) + bytes([0x90 | ch, keys[0], 90]) + vlq(0) + bytes([keys[1], 90])
        ev += vlq(bar - gap) + bytes([0x80 | ch, keys[0], 0]) + vlq(0) + bytes([keys[1], 0])
    ev += vlq(gap) + b'\xff\x2f\x00'
    tracks.append(bytes(ev))
with open(out, 'wb') as f:
    f.write(b'MThd' + struct.pack('>IHHH', 6, 1, len(tracks), ppq))
    for t in tracks:
        f.write(b'MTrk' + struct.pack('>I', len(t)) + t)
