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

// Plane by plane: the planes' bytes are distinct, so only the order within a plane matters.
void Grcg::WriteColumn(const PlaneBytes& planes, size_t pitch,
                       std::span<const uint8_t> values) const {
  const bool rmw = state_.mode & kRmw;
  for (int p = 0; p < kPlanes; ++p) {
    if (!Enabled(p)) continue;
    const uint8_t tile = state_.tiles[p];
    uint8_t* byte = planes[p];
    if (rmw) {
      for (const uint8_t d : values) {
        *byte = static_cast<uint8_t>((*byte & ~d) | (tile & d));
        byte += pitch;
      }
    } else {
      for (size_t k = 0; k < values.size(); ++k) {
        *byte = tile;
        byte += pitch;
      }
    }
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
