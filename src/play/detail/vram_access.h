// How the play display reaches the graphics planes: CPU writes through the display, which applies
// the graphic charger when it is on.
#pragma once

#include "shell/program.h"

#include <cstdint>

namespace kavo::detail {

inline void PokeVram(uint16_t segment, uint16_t offset, uint8_t value) {
  TheMachine().display().WriteVram(segment, offset, value);
}
inline void PokeVram16(uint16_t segment, uint16_t offset, uint16_t value) {
  TheMachine().display().WriteVram16(segment, offset, value);
}

}  // namespace kavo::detail
