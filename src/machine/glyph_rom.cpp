#include "machine/glyph_rom.h"

#include "machine/detail/glyph_tables.h"

#include <array>

namespace kavo {

namespace {
constexpr std::array<uint8_t, 32> kBlankJis{};
}  // namespace

std::span<const uint8_t, 32> JisGlyph(uint16_t jis) {
  const int row = jis >> 8;
  const int cell = jis & 0xFF;
  if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return kBlankJis;
  const size_t index = size_t((row - 0x21) * 94 + (cell - 0x21)) * 32;
  return std::span<const uint8_t, 32>(detail::kJisGlyphs + index, 32);
}

std::span<const uint8_t, 16> AnkGlyph(uint8_t code) {
  return std::span<const uint8_t, 16>(detail::kAnkGlyphs + size_t{code} * 16, 16);
}

}  // namespace kavo
