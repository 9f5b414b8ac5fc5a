#!/usr/bin/env python3
"""Compares a window's picture (an xwd dump of the window) with the screenshot key's PNG of the
same moment, scaled as the window scales it: by whole pixels, or sharp to the next whole zoom
and bilinear from there with weights in 256ths, each component truncated.

  window_picture.py WINDOW.xwd SHOT.png X Y W H

X Y W H: where the picture lies in the window. Prints "same" or where it differs; the exit status
is 0 only when every pixel is the same and the margins are black.
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, "an RGB PNG of 8-bit components"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[3 * x:3 * x + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def read_xwd(path):
    data = open(path, "rb").read()
    h = struct.unpack(">25I", data[:100])
    header, width, height, bpp, bpl, ncolors = h[0], h[4], h[5], h[11], h[12], h[19]
    red, green, blue = h[14], h[15], h[16]
    assert bpp == 32, "a 32-bit window"
    order = "<" if h[7] == 0 else ">"  # byte order
    pixels = data[header + 12 * ncolors:]

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red), shift(green), shift(blue)
    rows = []
    for y in range(height):
        words = struct.unpack(order + "%dI" % width, pixels[y * bpl:y * bpl + 4 * width])
        rows.append([((w >> rs) & 0xFF, (w >> gs) & 0xFF, (w >> bs) & 0xFF) for w in words])
    return width, height, rows


def taps(source, output):
    zoom = max(1, -(-output // source))
    sharp = source * zoom
    out = []
    for o in range(output):
        if sharp == output:
            out.append((o // zoom, o // zoom, 0))
            continue
        at = ((2 * o + 1) * sharp * 256) // (2 * output) - 128
        at = min(max(at, 0), (sharp - 1) * 256)
        left = at // 256
        right = min(left + 1, sharp - 1)
        a, b = left // zoom, right // zoom
        out.append((a, b, 0 if a == b else at % 256))
    return out


def mix(p, q, w):
    return tuple((x * (256 - w) + y * w) >> 8 for x, y in zip(p, q))


def main():
    window, shot = sys.argv[1], sys.argv[2]
    x0, y0, w, h = map(int, sys.argv[3:7])
    ww, wh, win = read_xwd(window)
    sw, sh, src = read_png(shot)
    columns, lines = taps(sw, w), taps(sh, h)
    bad = 0
    for y in range(wh):
        for x in range(ww):
            if x0 <= x < x0 + w and y0 <= y < y0 + h:
                continue
            if win[y][x] != (0, 0, 0):
                print(f"margin pixel {x},{y} is {win[y][x]}, not black")
                return 1
    for y in range(h):
        a, b, wy = lines[y]
        upper = [mix(src[a][ca], src[a][cb], wx) for ca, cb, wx in columns]
        lower = upper if wy == 0 else [mix(src[b][ca], src[b][cb], wx) for ca, cb, wx in columns]
        row = upper if wy == 0 else [mix(p, q, wy) for p, q in zip(upper, lower)]
        got = win[y0 + y][x0:x0 + w]
        if got != row:
            x = next(i for i in range(w) if got[i] != row[i])
            print(f"picture row {y} differs first at column {x}: {got[x]} in the window, "
                  f"{row[x]} expected")
            bad += 1
            if bad >= 5:
                break
    if bad:
        return 1
    print("same")
    return 0


sys.exit(main())
