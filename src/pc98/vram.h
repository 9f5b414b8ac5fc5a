// VRAM geometry shared by every drawing operation: a position is a byte offset, pixel row × 80
// + byte column, addressing the same 8 pixels in each of the four planes.
#pragma once

#include "machine/memory_map.h"

#include <array>
#include <cstdint>

namespace kavo {

constexpr uint16_t kVramRowBytes = 80;
constexpr uint16_t kVramPlaneBytes = 32'000;
constexpr int kVramPlanes = 4;
// Planes B, R, G, I: colour bits 0-3.
constexpr std::array<uint16_t, kVramPlanes> kPlaneSegments = memory_map::kPlaneSegments;
constexpr uint16_t kPlaneBSeg = memory_map::kPlaneBSeg;

// The colour argument of every text operation: bits 0-3 write planes B, R, G, I; bit 7 inverts
// the glyph before it is written; bits 4-6 are ignored.
using ColourByte = uint8_t;
constexpr ColourByte kColourInverse = 0x80;

constexpr uint16_t VramPosition(int row, int byteColumn) {
  return static_cast<uint16_t>(row * kVramRowBytes + byteColumn);
}

}  // namespace kavo
