"""Writes KAVO's desktop icon, made from the logo of the play display over a keyboard octave:
PNGs at the usual sizes of the hicolor theme and a scalable SVG.

Usage: icongen.py DRAWN_GLYPHS OUTDIR
The logo is the drawn glyph "Logo 00" of DRAWN_GLYPHS (96 x 16 pixels). The files go to
OUTDIR/hicolor/NxN/apps/kavo.png and OUTDIR/hicolor/scalable/apps/kavo.svg.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fontgen"))
import png  # noqa: E402
from fontgen import read_drawn  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4

BACKGROUND = (0x10, 0x18, 0x40)
LOGO = (0x70, 0xA0, 0xFF)
SHADOW = (0x20, 0x30, 0x80)
WHITE_KEY = (0xE8, 0xE8, 0xF0)
BLACK_KEY = (0x08, 0x08, 0x10)
LIT_KEY = (0xFF, 0x50, 0x70)

# Shapes in a 96 x 96 design grid: (x, y, width, height, colour), painted in order.
LOGO_X, LOGO_Y, LOGO_SCALE = 4.8, 14, 0.9  # the logo's 96 pixels in 86.4
KEYS_X, KEYS_Y, KEYS_W, KEYS_H = 8, 46, 80, 40


def shapes(logo_rows):
    out = [(0, 0, 96, 96, BACKGROUND)]
    for dx, dy, colour in ((-1.5, 1.5, SHADOW), (0, 0, LOGO)):
        for y, row in enumerate(logo_rows):
            x = 0
            while x < len(row):
                if row[x] != "#":
                    x += 1
                    continue
                end = row.index(".", x) if "." in row[x:] else len(row)
                out.append((LOGO_X + x * LOGO_SCALE + dx, LOGO_Y + y * 1.25 * LOGO_SCALE + dy,
                            (end - x) * LOGO_SCALE, 1.25 * LOGO_SCALE, colour))
                x = end
    white = KEYS_W / 7
    for i in range(7):
        colour = LIT_KEY if i == 2 else WHITE_KEY  # E sounding, as on the play display
        out.append((KEYS_X + i * white + 0.75, KEYS_Y, white - 1.5, KEYS_H, colour))
    for i in (1, 2, 4, 5, 6):  # black keys left of D, E, G, A, B
        out.append((KEYS_X + i * white - white * 0.3, KEYS_Y, white * 0.6, KEYS_H * 0.6,
                    BLACK_KEY))
    return out


def rounded_out(x, y, size, radius):
    """True for a point of the square outside its rounded corners."""
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2


def render(size, items):
    n = size * SUPERSAMPLE
    scale = n / 96
    canvas = [[None] * n for _ in range(n)]
    for x, y, w, h, colour in items:
        x0, x1 = round(x * scale), round((x + w) * scale)
        y0, y1 = round(y * scale), round((y + h) * scale)
        for yy in range(max(0, y0), min(n, y1)):
            row = canvas[yy]
            row[max(0, x0):min(n, x1)] = [colour] * (min(n, x1) - max(0, x0))
    radius = 8 * scale
    pixels = bytearray()
    alpha = bytearray()
    for py in range(size):
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x, y = px * SUPERSAMPLE + sx, py * SUPERSAMPLE + sy
                    if rounded_out(x + 0.5, y + 0.5, n, radius):
                        continue
                    c = canvas[y][x]
                    covered += 1
                    for k in range(3):
                        total[k] += c[k]
            for k in range(3):
                pixels.append(total[k] // covered if covered else 0)
            alpha.append(covered * 255 // (SUPERSAMPLE * SUPERSAMPLE))
    return pixels, alpha


def svg(items):
    def hexcolour(c):
        return "#%02x%02x%02x" % c

    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96" '
             'viewBox="0 0 96 96">',
             '<clipPath id="r"><rect width="96" height="96" rx="8"/></clipPath>',
             '<g clip-path="url(#r)" shape-rendering="crispEdges">']
    for x, y, w, h, colour in items:
        lines.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                     % (x, y, w, h, hexcolour(colour)))
    lines += ["</g>", "</svg>", ""]
    return "\n".join(lines)


def main():
    drawn_path, outdir = sys.argv[1], sys.argv[2]
    logo = read_drawn(drawn_path)[("Logo", 0)]
    items = shapes(logo)
    for size in SIZES:
        folder = os.path.join(outdir, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        pixels, alpha = render(size, items)
        png.write_png(os.path.join(folder, "kavo.png"), size, size, pixels, alpha)
    folder = os.path.join(outdir, "hicolor", "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "kavo.svg"), "w", encoding="ascii") as f:
        f.write(svg(items))


if __name__ == "__main__":
    main()
