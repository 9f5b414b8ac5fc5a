#!/usr/bin/env python3
"""Builds KAVO's font tables and the glyph ROM's table from Debian bitmap fonts.

Sources (all public domain):
- xfonts-shinonome shnmk16 (JIS X 0208, 16x16 Gothic): the glyph ROM's full-width glyphs.
- xfonts-marumoji maru16 (JIS X 0208, 16x16 rounded "Marumoji" by K. Odajima and the Marumoji
  club; its COPYRIGHT property reads "Public domain font. Share and enjoy."): the program's own
  letters and kana, a face unlike the ROM's, with one-pixel strokes as it comes. Two changes
  for drawing it emboldened: the voiced marks' strokes are set one pixel further apart, and
  hiragana wo is drawn anew (drawn_glyphs.txt).
- xfonts-shinonome shnm8x16r (JIS X 0201, 8x16): Font8x16, the text layer's single-byte glyphs
  and NEC's half-width ROM rows 29h-2Ah.
- xfonts-base 8x13 (misc-fixed, ISO 10646): Font8x12, ASCII and kana without the top row,
  which is empty in every one of those glyphs.
- console-setup-linux Uni2-VGA8 (Linux console font): Font8x8 ASCII.
- xfonts-jisx0213 jiskan16-2004-1 (JIS X 0213 plane 1, 16x16): NEC's special row 0Dh.
- drawn_glyphs.txt (drawn for KAVO, public domain): the 8x8 kana punctuation, the 8x12 segment
  digits, colon, sharp, flat and double bar, the summation sign of row 0Dh, the own hiragana
  wo, the logo.

Writes glyph_rom_data.cpp (the ROM's tables) and fonts_data.cpp (the program's fonts) into the
output directory; with --sheet, also a PNG showing every table.
"""

import argparse
import os
import sys
import unicodedata

import pcf
import png
import psf

HERE = os.path.dirname(os.path.abspath(__file__))

# JIS X 0201 Roman differs from ASCII in two places.
ROMAN_TO_UNICODE = {0x5C: 0x00A5, 0x7E: 0x203E}
# The 8x8 console font has no overline; its macron is the same mark.
OVERLINE_8X8 = 0x00AF

# NEC's row 0Dh: the cells that hold characters.
NEC_ROW13_CELLS = list(range(0x21, 0x3F)) + list(range(0x40, 0x57)) + list(range(0x5F, 0x7D))
# Mathematical symbols of NEC's row 0Dh that duplicate row-2 characters (JIS X 0213 omits them).
NEC_ROW13_FROM_ROW2 = {
    0x2D70: 0x2262,  # approximately equal
    0x2D71: 0x2261,  # identical to
    0x2D72: 0x2269,  # integral
    0x2D75: 0x2265,  # square root
    0x2D76: 0x225D,  # up tack
    0x2D77: 0x225C,  # angle
    0x2D7A: 0x2268,  # because
    0x2D7B: 0x2241,  # intersection
    0x2D7C: 0x2240,  # union
}

OWN_LETTER_CODES = list(range(0x2341, 0x235B)) + list(range(0x2361, 0x237B))
OWN_KANA_CODES = list(range(0x2421, 0x2474)) + list(range(0x2521, 0x2577))


def own_index(code):
    """The entry of a JIS code in OwnKanaFont: 59 letter entries, then 192 kana entries."""
    if code >> 8 == 0x23:
        return (code & 0xFF) - 0x40
    return 59 + (code & 0xFF) - 0x20 + (0x60 if code >> 8 == 0x25 else 0)


def voiced(code):
    """True for a kana with the voiced mark (two short strokes at its top right)."""
    char = bytes([code >> 8 | 0x80, code & 0xFF | 0x80]).decode("euc_jp")
    return unicodedata.decomposition(char).endswith(" 3099")


def embolden(rows):
    """As the program draws its own glyphs: each set pixel also sets the one to its left."""
    return [(r | r << 1) & 0xFFFF for r in rows]


def fail(message):
    sys.exit(f"fontgen: {message}")


def read_drawn(path):
    """{(table, code): [row strings]} from the ASCII-art file."""
    drawn = {}
    key = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("# ") or line == "#":
                continue
            if line.startswith("["):
                table, code = line.strip("[]").split()
                key = (table, int(code, 16))
                if key in drawn:
                    fail(f"{path}:{number}: {line} drawn twice")
                drawn[key] = []
            elif line.strip() == "":
                key = None
            elif key is None or set(line) - set(".#"):
                fail(f"{path}:{number}: not part of a glyph: {line!r}")
            else:
                drawn[key].append(line)
    return drawn


def bits(rows, width, height, name):
    if len(rows) != height or any(len(r) != width for r in rows):
        fail(f"drawn glyph {name} is not {width}x{height}")
    return [int(r.replace(".", "0").replace("#", "1"), 2) for r in rows]


def ink(rows, y, x):
    return 0 <= y < 16 and 0 <= x < 16 and rows[y] >> (15 - x) & 1


def lone(rows, y, x):
    """Ink with no ink beside it in its row: part of a vertical or steep stroke."""
    return ink(rows, y, x) and not ink(rows, y, x - 1) and not ink(rows, y, x + 1)


def spread_voiced_mark(rows, code):
    """The rounded font draws the voiced mark as two vertical strokes one pixel apart, which
    emboldening fills into one block. Moves one stroke a pixel outwards (the right one, or the
    left one when the right one is in the last column) so that a gap stays."""
    pairs = [
        (y, x)
        for y in range(15)
        for x in range(14)
        if all(lone(rows, yy, x) and lone(rows, yy, x + 2) for yy in (y, y + 1))
    ]
    if not pairs:
        return rows  # strokes already apart
    if len({x for _, x in pairs}) != 1:
        fail(f"JIS {code:04X}h: more than one pair of strokes looks like a voiced mark")
    y, x = pairs[0]
    column, to = (x + 2, x + 3) if x + 2 < 15 else (x, x - 1)
    top = bottom = y
    while lone(rows, top - 1, column):
        top -= 1
    while lone(rows, bottom + 1, column):
        bottom += 1
    out = list(rows)
    for yy in range(top, bottom + 1):
        if ink(out, yy, to):
            fail(f"JIS {code:04X}h: no room to move a stroke of the voiced mark")
        out[yy] = out[yy] & ~(1 << (15 - column)) | 1 << (15 - to)
    return out


class Fonts:
    def __init__(self, args):
        self.drawn = read_drawn(args.drawn)
        self.kanji = pcf.Font(args.kanji16)
        self.own16 = pcf.Font(args.own16)
        self.ank16 = pcf.Font(args.ank16)
        self.ank13 = pcf.Font(args.ank13)
        self.special = pcf.Font(args.special16)
        self.vga8 = psf.Font(args.vga8)

    def drawn_glyph(self, table, code, width, height):
        rows = self.drawn.get((table, code))
        if rows is None:
            fail(f"{table} {code:02X}h is neither in a font nor drawn")
        return bits(rows, width, height, f"{table} {code:02X}h")

    # Single-byte fonts: {code: rows}, the codes the font covers.

    def font8x16(self):
        out = {}
        for code in list(range(0x20, 0x80)) + list(range(0xA0, 0xE0)):
            cell = None if code in (0x20, 0x7F, 0xA0) else self.ank16.cell(code, 8, 16)
            if cell is None and code not in (0x20, 0x7F, 0xA0):
                fail(f"8x16 font lacks {code:02X}h")
            out[code] = cell or [0] * 16
        # Its "7" reaches one row below the baseline; end the stem on the baseline instead.
        if out[0x37][14] and not out[0x48][14]:
            out[0x37][14] = 0
        return out

    def font8x12(self):
        out = {}
        for code in list(range(0x20, 0x80)) + list(range(0xA0, 0xED)):
            if code in (0x20, 0xA0):
                out[code] = [0] * 12
            elif code == 0x7F or code >= 0xE0:
                out[code] = self.drawn_glyph("Font8x12", code, 8, 12)
            else:
                u = ROMAN_TO_UNICODE.get(code, code) if code < 0x80 else code - 0xA0 + 0xFF60
                cell = self.ank13.cell(u, 8, 13)
                if cell is None:
                    fail(f"8x13 font lacks U+{u:04X}")
                if cell[0]:
                    fail(f"8x13 glyph U+{u:04X} uses its top row")
                out[code] = cell[1:]
        return out

    def font8x8(self):
        out = {}
        for code in list(range(0x20, 0x80)) + list(range(0xA0, 0xA6)):
            if code in (0x20, 0x7F, 0xA0):
                out[code] = [0] * 8
            elif code >= 0xA1:
                out[code] = self.drawn_glyph("Font8x8", code, 8, 8)
            else:
                u = ROMAN_TO_UNICODE.get(code, code)
                if u == 0x203E:
                    u = OVERLINE_8X8
                glyph = self.vga8.glyph(u)
                if glyph is None or self.vga8.width != 8 or self.vga8.height != 8:
                    fail(f"8x8 font lacks U+{u:04X}")
                out[code] = glyph
        return out

    def kanji_glyph(self, code):
        return self.kanji.cell(code, 16, 16)

    def own_kana(self):
        """The 59 letter entries then the 192 kana entries, each 16 rows of 16 bits."""
        own = [[0] * 16 for _ in range(59 + 192)]
        for code in OWN_LETTER_CODES + OWN_KANA_CODES:
            if ("OwnKana", code) in self.drawn:
                glyph = self.drawn_glyph("OwnKana", code, 16, 16)
            else:
                glyph = self.own16.cell(code, 16, 16)
                if glyph is None:
                    fail(f"own 16x16 font lacks JIS {code:04X}h")
                if voiced(code):
                    glyph = spread_voiced_mark(glyph, code)
            own[own_index(code)] = glyph
        return own

    def logo(self):
        return self.drawn_glyph("Logo", 0, 96, 16)

    def rom(self, font16):
        """{jis: 16 rows of 16 bits}: JIS X 0208, NEC's half-width rows and special row."""
        rom = {}
        for code in self.kanji.glyphs:
            if 0x21 <= code >> 8 <= 0x7E and 0x21 <= code & 0xFF <= 0x7E:
                rom[code] = self.kanji_glyph(code)
        # Half-width characters in the left half: row 29h holds JIS X 0201 Roman 21h-7Eh at
        # the same cell, row 2Ah the katakana A1h-DFh at cell = code - 80h.
        for code in range(0x21, 0x7F):
            rom[0x2900 + code] = [r << 8 for r in font16[code]]
        for code in range(0xA1, 0xE0):
            rom[0x2A00 + code - 0x80] = [r << 8 for r in font16[code]]
        for cell in NEC_ROW13_CELLS:
            code = 0x2D00 + cell
            if code in NEC_ROW13_FROM_ROW2:
                glyph = rom.get(NEC_ROW13_FROM_ROW2[code])
            elif ("Rom", code) in self.drawn:
                glyph = self.drawn_glyph("Rom", code, 16, 16)
            else:
                glyph = self.special.cell(code, 16, 16)
            if glyph is None:
                fail(f"no glyph for NEC special character {code:04X}h")
            rom[code] = glyph
        return rom


def glyph_bytes(rows, width):
    out = []
    for r in rows:
        out += list(r.to_bytes(width // 8, "big"))
    return out


def hex_lines(data, per_line, comments=None):
    lines = []
    for i in range(0, len(data), per_line):
        line = "    " + " ".join(f"0x{b:02X}," for b in data[i : i + per_line])
        if comments:
            line += f"  // {comments[i // per_line]}"
        lines.append(line)
    return "\n".join(lines)


def single_byte_table(name, count, rows, font):
    data, notes = [], []
    for code in sorted(font):
        data += font[code]
        notes.append(f"{code:02X}h")
    assert len(font) == count
    return (
        f"const uint8_t {name}[{count} * {rows}] = {{\n{hex_lines(data, rows, notes)}\n}};\n"
    )


HEADER = """\
// Generated by tools/fontgen/fontgen.py; do not edit.
// From public-domain Debian fonts and glyphs drawn for KAVO: see fontgen.py for each source.
"""


def write_fonts_cpp(path, font8x8, font8x12, font8x16, own, logo):
    own_data, own_notes = [], []
    for i, rows in enumerate(own):
        own_data += glyph_bytes(rows, 16)
        if i < 59:
            own_notes.append(f"JIS 23{0x40 + i:02X}h")
        else:
            k = i - 59
            own_notes.append(f"JIS {0x24 + k // 0x60:02X}{0x20 + k % 0x60:02X}h")
    logo_data = glyph_bytes(logo, 96)
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADER)
        f.write('#include "pc98/fonts.h"\n\nnamespace kavo {\n\n')
        f.write(single_byte_table("Font8x8", 102, 8, font8x8))
        f.write("\n")
        f.write(single_byte_table("Font8x12", 173, 12, font8x12))
        f.write("\n")
        f.write(single_byte_table("Font8x16", 160, 16, font8x16))
        f.write("\n")
        f.write(f"const uint8_t OwnKanaFont[(59 + 192) * 32] = {{\n")
        f.write(hex_lines(own_data, 32, own_notes))
        f.write("\n};\n\n")
        f.write(f"const uint8_t LogoBitmap[16 * 12] = {{\n{hex_lines(logo_data, 12)}\n}};\n")
        f.write("\n}  // namespace kavo\n")


def write_rom_cpp(path, rom, ank):
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADER)
        f.write('#include "machine/detail/glyph_tables.h"\n\nnamespace kavo::detail {\n\n')
        f.write(f"// {len(rom)} glyphs, indexed ((row - 21h) * 94 + cell - 21h) * 32.\n")
        f.write("const uint8_t kJisGlyphs[94 * 94 * 32] = {\n")
        zero = [0] * 16
        for row in range(0x21, 0x7F):
            for cell in range(0x21, 0x7F):
                f.write(" ".join(f"{b}," for b in glyph_bytes(rom.get(row * 256 + cell, zero), 16)))
                f.write("\n")
        f.write("};\n\nconst uint8_t kAnkGlyphs[256 * 16] = {\n")
        for code in range(256):
            f.write(" ".join(f"{b}," for b in ank.get(code, [0] * 16)) + "\n")
        f.write("};\n\n}  // namespace kavo::detail\n")


def write_sheet(path, font8x8, font8x12, font8x16, own, logo, rom):
    """Every table on one picture, each pixel 2x2: grey cell grid, glyphs in white."""
    scale, width = 2, 640
    sections = []  # (glyph cells [(rows, w, h, colour)], columns)
    white, grey, yellow, cyan = (255, 255, 255), (119, 119, 119), (255, 221, 85), (119, 221, 255)
    for font, h in ((font8x8, 8), (font8x12, 12), (font8x16, 16)):
        sections.append(([(font[c], 8, h, white) for c in sorted(font)], 32))
    sections.append(([(g, 16, 16, yellow) for g in own], 32))
    # The own glyphs emboldened as DrawGlyph16Own draws them, each beside the ROM's.
    pairs = []
    for code in OWN_LETTER_CODES + OWN_KANA_CODES:
        pairs.append((embolden(own[own_index(code)]), 16, 16, yellow))
        pairs.append((embolden(rom[code]), 16, 16, cyan))
    sections.append((pairs, 32))
    sample = [c for c in range(0x2921, 0x297F)] + [c for c in range(0x2A21, 0x2A60)]
    sections.append(([(rom.get(c, [0] * 16), 16, 16, cyan) for c in sample], 32))
    special = [0x2D00 + c for c in NEC_ROW13_CELLS]
    kanji = [0x3021 + i for i in range(32)] + [0x4E21 + i for i in range(32)]
    sections.append(([(rom[c], 16, 16, cyan) for c in special + kanji], 32))
    layout, y = [], 4
    for cells, columns in sections:
        w, h = cells[0][1] + 2, cells[0][2] + 2
        for i, cell in enumerate(cells):
            layout.append((4 + (i % columns) * w, y + (i // columns) * h, cell))
        y += ((len(cells) + columns - 1) // columns) * h + 6
    logo_y = y
    height = logo_y + 22
    pix = bytearray(width * scale * height * scale * 3)

    def put(x, y, colour):
        for a in range(scale):
            p = ((y * scale + a) * width * scale + x * scale) * 3
            pix[p : p + 3 * scale] = bytes(colour) * scale

    for x0, y0, (rows, w, h, colour) in layout:
        for yy in range(-1, h + 1):
            for xx in range(-1, w + 1):
                inside = 0 <= yy < h and 0 <= xx < w
                if inside and rows[yy] >> (w - 1 - xx) & 1:
                    put(x0 + xx, y0 + yy, colour)
                elif not inside and (xx == -1 or yy == -1):
                    put(x0 + xx, y0 + yy, (40, 40, 40))
    for dy, colour in ((2, grey), (0, white)):  # shadow first, face over it
        for yy in range(16):
            for xx in range(96):
                if logo[yy] >> (95 - xx) & 1:
                    put(4 + xx, logo_y + dy + yy, colour)
    png.write_png(path, width * scale, height * scale, pix)


def main():
    misc = "/usr/share/fonts/X11/misc"
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--kanji16", default=f"{misc}/shnmk16.pcf.gz")
    parser.add_argument("--own16", default=f"{misc}/maru16.pcf.gz")
    parser.add_argument("--ank16", default=f"{misc}/shnm8x16r.pcf.gz")
    parser.add_argument("--ank13", default=f"{misc}/8x13.pcf.gz")
    parser.add_argument("--special16", default=f"{misc}/jiskan16-2004-1.pcf.gz")
    parser.add_argument("--vga8", default="/usr/share/consolefonts/Uni2-VGA8.psf.gz")
    parser.add_argument("--drawn", default=os.path.join(HERE, "drawn_glyphs.txt"))
    parser.add_argument("--sheet", help="also write a PNG of every table")
    args = parser.parse_args()
    try:
        fonts = Fonts(args)
    except (OSError, pcf.PcfError, psf.PsfError) as e:
        fail(str(e))
    font8x8, font8x12, font8x16 = fonts.font8x8(), fonts.font8x12(), fonts.font8x16()
    own, logo = fonts.own_kana(), fonts.logo()
    rom = fonts.rom(font8x16)
    ank = {code: rows for code, rows in font8x16.items()}
    os.makedirs(args.outdir, exist_ok=True)
    fonts_cpp = os.path.join(args.outdir, "fonts_data.cpp")
    write_fonts_cpp(fonts_cpp, font8x8, font8x12, font8x16, own, logo)
    write_rom_cpp(os.path.join(args.outdir, "glyph_rom_data.cpp"), rom, ank)
    if args.sheet:
        write_sheet(args.sheet, font8x8, font8x12, font8x16, own, logo, rom)


if __name__ == "__main__":
    main()
