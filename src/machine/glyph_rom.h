// The character-generator ROM's glyph source: 16x16 JIS X 0208 glyphs and the 8x16 single-byte
// glyphs of the text layer. Built by tools/fontgen from public-domain Debian fonts: JIS X 0208
// from xfonts-shinonome shnmk16, the half-width rows 29h-2Ah and the single-byte glyphs from
// xfonts-shinonome shnm8x16r, NEC's special row 0Dh from xfonts-jisx0213 jiskan16-2004-1 (its
// row-2 duplicates copied from row 2, the summation sign drawn).
#pragma once

#include <cstdint>
#include <span>

namespace kavo {

// 16 lines of (left byte, right byte), most significant bit leftmost. NEC's half-width rows
// 29h-2Bh sit in the left half. All zero for codes without a glyph.
std::span<const uint8_t, 32> JisGlyph(uint16_t jis);

// 16 lines of one byte: ASCII and the half-width katakana of JIS X 0201.
std::span<const uint8_t, 16> AnkGlyph(uint8_t code);

}  // namespace kavo
