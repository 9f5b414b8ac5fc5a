// How the display layer reaches the machine: port I/O, CPU writes to VRAM (which go through the
// graphic charger) and reads of the program's far data.
#pragma once

#include "machine/memory.h"
#include "shell/program.h"

#include <cstdint>
#include <span>

namespace kavo::detail {

inline void OutPort(uint16_t port, uint8_t value) { TheMachine().ports().Out8(port, value); }
inline uint8_t InPort(uint16_t port) { return TheMachine().ports().In8(port); }

inline void PokeVram(uint16_t segment, uint16_t offset, uint8_t value) {
  TheMachine().display().WriteVram(segment, offset, value);
}
inline void PokeVramColumn(uint16_t segment, uint16_t offset, uint16_t pitch,
                           std::span<const uint8_t> values) {
  TheMachine().display().WriteVramColumn(segment, offset, pitch, values);
}
inline bool VramColumnHolds(uint16_t segment, uint16_t offset, uint16_t pitch,
                            std::span<const uint8_t> values) {
  return TheMachine().display().VramColumnHolds(segment, offset, pitch, values);
}
inline void PokeVram16(uint16_t segment, uint16_t offset, uint16_t value) {
  TheMachine().display().WriteVram16(segment, offset, value);
}

inline uint8_t PeekFar(FarPtr p) { return TheMachine().memory().Read8(p); }
inline void PokeFar(FarPtr p, uint8_t value) { TheMachine().memory().Write8(p, value); }

}  // namespace kavo::detail
