// The glyph ROM's tables, generated at build time by tools/fontgen from Debian bitmap fonts.
#pragma once

#include <cstdint>

namespace kavo::detail {

// JIS X 0208 rows and cells 21h-7Eh: glyph ((row - 21h) * 94 + cell - 21h), 16 lines of
// (left, right) bytes.
extern const uint8_t kJisGlyphs[94 * 94 * 32];
// Single-byte codes 00h-FFh, 16 lines of one byte.
extern const uint8_t kAnkGlyphs[256 * 16];

}  // namespace kavo::detail
