// Text drawn into the graphics planes: single-byte characters from the program's 8×8, 8×12 and
// 8×16 fonts, double-byte Shift-JIS characters from the character-generator ROM (16 rows, or
// squeezed to 12) or from the program's own letters and kana.
//
// Strings are NUL-terminated byte strings in machine memory (far pointers); the overloads taking
// a host string walk it with the same code. A string that has no NUL in its segment ends after
// 65,536 bytes.
#pragma once

#include "machine/memory.h"
#include "pc98/vram.h"

#include <cstdint>

namespace kavo {

// FF00h + byte for a single-byte character, otherwise a JIS X 0208 code (row high, cell low).
using GlyphCode = uint16_t;
constexpr GlyphCode kSingleByteGlyph = 0xFF00;

void DrawText8(uint16_t position, FarPtr text, ColourByte colour);
void DrawText8(uint16_t position, const char* text, ColourByte colour);
void DrawText12(uint16_t position, FarPtr text, ColourByte colour);
void DrawText12(uint16_t position, const char* text, ColourByte colour);
void DrawText16(uint16_t position, FarPtr text, ColourByte colour);
void DrawText16(uint16_t position, const char* text, ColourByte colour);
void DrawText16Own(uint16_t position, FarPtr text, ColourByte colour);
void DrawText16Own(uint16_t position, const char* text, ColourByte colour);
// DrawText16Own with option M (bit 4 of AppState.optionFlags), else DrawText16.
void DrawLargeText(uint16_t position, FarPtr text, ColourByte colour);
void DrawLargeText(uint16_t position, const char* text, ColourByte colour);
// Each byte x as the 8×12 glyph x + B0h, one column each: digits 30h-39h become the
// seven-segment digits E0h-E9h, the colon the segment colon EAh.
void DrawSegmentText(uint16_t position, FarPtr text, ColourByte colour);
void DrawSegmentText(uint16_t position, const char* text, ColourByte colour);

// Each byte of a text as one 8×12 single-byte glyph (DrawGlyph12 of FF00h + byte), one column
// each, with no Shift-JIS pairing. A text of at most 80 bytes drawn again where it was last drawn
// by this function, in the same colour, over the plane bytes that draw left, is not drawn again:
// it would leave every byte as it is.
void DrawGlyphs12(uint16_t position, FarPtr text, ColourByte colour);

// Single glyphs. A byte x shows glyph x − 20h below A0h and x − 40h from A0h on (so 80h-9Fh show
// the glyphs of A0h-BFh); a byte whose glyph is outside the font (00h-1Fh; for the 8×8 font
// 86h-9Fh and above A5h, for the 8×12 font above ECh, for the 8×16 font above DFh) is blank.
void DrawGlyph8(uint16_t position, uint8_t character, ColourByte colour);
void DrawGlyph12(uint16_t position, GlyphCode code, ColourByte colour);
void DrawGlyph16(uint16_t position, GlyphCode code, ColourByte colour);
// Letters 2340h-237Ah and kana 2421h-257Fh from OwnKanaFont; every other double-byte code
// (237Bh-237Fh included, which JIS leaves blank) from the CG ROM.
void DrawGlyph16Own(uint16_t position, GlyphCode code, ColourByte colour);

// A Shift-JIS pair to JIS X 0208 row (in lead) and cell (in trail).
void SjisToJis(uint16_t& lead, uint16_t& trail);

}  // namespace kavo
