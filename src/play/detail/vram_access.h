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

}  // namespace kavo::detail
