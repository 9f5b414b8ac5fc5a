// Text preparation used by every screen: fixed-width numbers, blank padding, the one-byte form of
// PC-98 two-byte half-width characters, and Shift-JIS aware line layout. All work on
// NUL-terminated byte strings in caller-supplied buffers in machine memory.
#pragma once

#include "machine/memory.h"

#include <cstdint>

namespace kavo {

constexpr uint16_t kFormatSign = 0x100;         // a sign column before the digits
constexpr uint16_t kFormatZeroPadding = 0x200;  // leading zeros instead of blanks

// flags: low byte the number of digit columns, plus kFormatSign and kFormatZeroPadding. A value
// too large for fewer than five columns becomes all nines; columns beyond five are padding.
void FormatDecimal(FarPtr out, uint16_t value, uint16_t flags);
// Exactly digits upper-case hex digits with leading zeros, clamped to FF..F below four digits.
void FormatHex(FarPtr out, uint16_t value, uint16_t digits);
// Appends blanks up to width characters and a NUL; a longer text is left as it is.
void PadWithSpaces(FarPtr text, int16_t width);
// Copies src into dest, turning the PC-98 two-byte forms of ASCII and half-width katakana
// (8540h-869Fh) into one-byte forms and CR and LF into blanks. Writes no NUL: dest keeps the
// caller's fill after the converted text.
void NormalizeTitleText(FarPtr dest, FarPtr src);
// Lays src out into exactly maxLines lines of cols columns, line i at dest + i × (2 × cols + 1),
// each padded with blanks and NUL-terminated: TABs to tab stops (or one blank for a run of TABs
// when tabWidth is 0), CR ends a line, escape sequences and other controls are dropped, a
// two-column character that does not fit goes to the next line, text beyond the last line is
// dropped.
void WrapText(FarPtr dest, FarPtr src, uint16_t cols, uint16_t maxLines, uint16_t tabWidth);

}  // namespace kavo
