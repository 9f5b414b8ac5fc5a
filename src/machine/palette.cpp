#include "machine/palette.h"

namespace kavo {

void Palette::Reset() {
  state_ = {};
  for (int i = 0; i < kEntries; ++i) {
    // Colour bits as the planes give them: bit 0 blue, bit 1 red, bit 2 green.
    const uint8_t level = i == 8 ? 4 : i < 8 ? 7 : 15;
    const int bits = i == 8 ? 7 : i & 7;
    state_.entries[i] = Entry{static_cast<uint8_t>(bits & 4 ? level : 0),
                              static_cast<uint8_t>(bits & 2 ? level : 0),
                              static_cast<uint8_t>(bits & 1 ? level : 0)};
  }
}

std::array<uint8_t, 4> Palette::Rgba(int index) const {
  const Entry& e = state_.entries[index];
  return {static_cast<uint8_t>(e.red * 17), static_cast<uint8_t>(e.green * 17),
          static_cast<uint8_t>(e.blue * 17), 0xFF};
}

}  // namespace kavo
