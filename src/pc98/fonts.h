// The program's own fonts and the logo bitmap: constant tables, generated at build time by
// tools/fontgen from public-domain Debian fonts (8x16: xfonts-shinonome shnm8x16r; 8x12:
// xfonts-base 8x13 without its empty top row; 8x8: console-setup-linux Uni2-VGA8; letters and
// kana: xfonts-marumoji maru16, the rounded "Marumoji" face, public domain by its author's
// notice, with the voiced marks' strokes set apart for emboldening) and from glyphs drawn for
// KAVO in tools/fontgen/drawn_glyphs.txt (8x8 kana punctuation, 8x12 segment digits, colon,
// sharp, flat and double bar, hiragana wo of the own kana, the logo).
//
// Single-byte fonts: one byte per pixel row, most significant bit leftmost, rows top to bottom,
// glyphs one after another. The glyph index of a byte x is x - 20h when x < A0h, else x - 40h.
#pragma once

#include <cstdint>

namespace kavo {

constexpr int kFont8x8Glyphs = 102;   // 20h-7Fh, A0h-A5h
constexpr int kFont8x12Glyphs = 173;  // 20h-7Fh, A0h-ECh
constexpr int kFont8x16Glyphs = 160;  // 20h-7Fh, A0h-DFh

extern const uint8_t Font8x8[kFont8x8Glyphs * 8];
extern const uint8_t Font8x12[kFont8x12Glyphs * 12];
extern const uint8_t Font8x16[kFont8x16Glyphs * 16];

// The program's own 16x16 glyphs, 16 rows of two bytes (left byte first), one-pixel strokes, a
// rounded face unlike the glyph ROM's.
// Entries 0-58: JIS 2340h-237Ah (index = cell - 40h). Entries 59-250: JIS 2420h-261Fh (index =
// 59 + cell - 20h for row 24h, 59 + cell - 20h + 60h for row 25h).
constexpr int kOwnKanaLetters = 59;
constexpr int kOwnKanaKana = 192;
extern const uint8_t OwnKanaFont[(kOwnKanaLetters + kOwnKanaKana) * 32];

// The program's name, 96x16 pixels: 16 rows of 12 bytes, most significant bit leftmost.
constexpr int kLogoWidthBytes = 12;
constexpr int kLogoRows = 16;
extern const uint8_t LogoBitmap[kLogoRows * kLogoWidthBytes];

}  // namespace kavo
