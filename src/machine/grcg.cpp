#include "machine/grcg.h"

namespace kavo {

void Grcg::WriteMode(uint8_t value) {
  state_.mode = value;
  state_.next_tile = 0;
}

void Grcg::WriteTile(uint8_t value) {
  state_.tiles[state_.next_tile] = value;
  state_.next_tile = static_cast<uint8_t>((state_.next_tile + 1) % kPlanes);
}

void Grcg::Write(const PlaneBytes& planes, uint8_t d) const {
  for (int p = 0; p < kPlanes; ++p) {
    if (Enabled(p)) *planes[p] = Written(p, *planes[p], d);
  }
}

uint8_t Grcg::Compare(const std::array<uint8_t, kPlanes>& bytes) const {
  uint8_t match = 0xFF;
  for (int p = 0; p < kPlanes; ++p) {
    if (Enabled(p)) match &= static_cast<uint8_t>(~(bytes[p] ^ state_.tiles[p]));
  }
  return match;
}

}  // namespace kavo
