// How the play display reaches the graphics planes: CPU writes through the display, which applies
// the graphic charger when it is on.
#pragma once

#include "shell/program.h"

#include <cstdint>
#include <span>

namespace kavo::detail {

inline void PokeVram(uint16_t segment, uint16_t offset, uint8_t value) {
  TheMachine().display().WriteVram(segment, offset, value);
}

inline void PokeVramColumn(uint16_t segment, uint16_t offset, uint16_t pitch,
                           std::span<const uint8_t> values) {
  TheMachine().display().WriteVramColumn(segment, offset, pitch, values);
}
inline void PokeVramColumn16(uint16_t segment, uint16_t offset, uint16_t pitch,
                             std::span<const uint16_t> values) {
  TheMachine().display().WriteVramColumn16(segment, offset, pitch, values);
}

// What was drawn in the shown planes with the charger off is still there while none of its
// pixel rows has been written since the stamp taken after it was (0: no stamp).
inline bool ChargerOff() { return !TheMachine().display().grcg().on(); }
inline uint64_t PlanesDrawnStamp() { return TheMachine().display().DrawnStamp(); }
inline bool PlaneRowsUnwrittenSince(int first_row, int rows, uint64_t stamp) {
  return TheMachine().display().PlaneRowsUnwrittenSince(first_row, rows, stamp);
}

}  // namespace kavo::detail
