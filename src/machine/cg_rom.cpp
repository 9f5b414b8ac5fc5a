#include "machine/cg_rom.h"

#include "machine/glyph_rom.h"

namespace kavo {

uint8_t CgRom::Read(bool dot_access) const {
  if (!dot_access) return 0x00;
  const int line = state_.line & 0x0F;
  const uint8_t row = state_.row & 0x7F;
  // Row 00h holds the single-byte characters, one 8-dot column: both halves read the same.
  if (row == 0) return AnkGlyph(state_.cell)[line];
  const auto jis = static_cast<uint16_t>(((row + 0x20) << 8) | (state_.cell & 0x7F));
  const bool left = state_.line & kLeftHalf;
  return JisGlyph(jis)[line * 2 + (left ? 0 : 1)];
}

}  // namespace kavo
