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

// What DrawChannelLabel last drew at a place (one slot per place, by position), and a stamp of
// the display's writes once it was found there: the same label drawn there again with the
// charger off would store the same bytes, so while no write has reached its rows it is left out.
struct DrawnLabel {
  bool valid = false;
  uint16_t position = 0;
  std::array<uint8_t, kLabelBytes> bytes{};
  uint64_t stamp = 0;
};
constexpr size_t kLabelPlaces = 61;  // prime: the status lines' and the meters' places differ
std::array<DrawnLabel, kLabelPlaces> gDrawnLabels;
RegisterProgramReset reset_drawn_labels{[] { gDrawnLabels = {}; }};

void StoreLabel(uint16_t position, const std::array<uint8_t, kLabelBytes>& bytes) {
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
  DrawnLabel& drawn = gDrawnLabels[position % kLabelPlaces];
  if (!drawn.valid || drawn.position != position || drawn.bytes != bytes || !detail::ChargerOff()) {
    StoreLabel(position, bytes);
    drawn = DrawnLabel{true, position, bytes, 0};
    return;
  }
  const int first_row = position / kVramRowBytes;
  const int rows =
      (position + (kLabelRows - 1) * kVramRowBytes + 1) / kVramRowBytes - first_row + 1;
  if (detail::PlaneRowsUnwrittenSince(first_row, rows, drawn.stamp)) return;
  StoreLabel(position, bytes);  // whatever was written over it since is drawn over again
  drawn.stamp = detail::PlanesDrawnStamp();
}

}  // namespace kavo
