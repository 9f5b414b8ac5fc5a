#include "pc98/primitives.h"

#include "machine/port_map.h"
#include "pc98/detail/hardware.h"

#include <array>

namespace kavo {
namespace {

using port_map::kGrcgMode;
using port_map::kGrcgTile;
constexpr uint16_t kMessageAreaStart = VramPosition(340, 0);  // 27,200
constexpr int kLabelBytes = 28;
constexpr int kLabelRows = 14;

FarPtr ChannelLabelTable;
RegisterProgramReset reset_label_table{[] { ChannelLabelTable = {}; }};

}  // namespace

void SetGrcg(ColourByte colour, uint8_t mode) {
  detail::OutPort(kGrcgMode, mode);
  for (int p = 0; p < kVramPlanes; ++p) {
    detail::OutPort(kGrcgTile, (colour & (1 << p)) ? 0xFF : 0x00);
  }
}

void ClearGraphics(ColourByte colour) {
  SetGrcg(colour, kGrcgTileWrite);
  for (uint16_t offset = 0; offset < kVramPlaneBytes; offset += 2) {
    detail::PokeVram16(kPlaneBSeg, offset, 0);
  }
  detail::OutPort(kGrcgMode, kGrcgOff);
}

void ClearMessageArea() {
  for (uint16_t offset = kMessageAreaStart; offset < kVramPlaneBytes; offset += 2) {
    detail::PokeVram16(kPlaneBSeg, offset, 0);
  }
}

void DrawTrackScrollArrows(uint8_t flags) {
  static constexpr uint8_t kUp[4] = {0x18, 0x3C, 0x7E, 0xFF};
  static constexpr uint8_t kDown[4] = {0xFF, 0x7E, 0x3C, 0x18};
  for (int r = 0; r < 4; ++r) {
    detail::PokeVram(kPlaneBSeg, VramPosition(72 + r, 78), (flags & 1) ? kUp[r] : 0);
    detail::PokeVram(kPlaneBSeg, VramPosition(72 + r, 79), (flags & 2) ? kDown[r] : 0);
  }
}

void SetChannelLabelTable(uint16_t offset, uint16_t segment) {
  ChannelLabelTable = MakeFar(segment, offset);
}

void DrawChannelLabel(uint16_t position, uint8_t n) {
  const FarPtr label = ChannelLabelTable + static_cast<uint16_t>(n * kLabelBytes);
  std::array<uint8_t, kLabelBytes> bytes;
  detail::ReadFar(label, bytes);
  // Column by column: the two halves never share a byte.
  for (int half = 0; half < 2; ++half) {
    std::array<uint8_t, kLabelRows> column;
    for (int r = 0; r < kLabelRows; ++r) {
      column[static_cast<size_t>(r)] = bytes[static_cast<size_t>(r * 2 + half)];
    }
    detail::PokeVramColumn(kPlaneBSeg, static_cast<uint16_t>(position + half), kVramRowBytes,
                           column);
  }
}

}  // namespace kavo
