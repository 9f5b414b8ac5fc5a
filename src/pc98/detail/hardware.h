// How the display layer reaches the machine: port I/O, CPU writes to VRAM (which go through the
// graphic charger) and reads of the program's far data.
#pragma once

#include "machine/memory.h"
#include "shell/program.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace kavo::detail {

inline void OutPort(uint16_t port, uint8_t value) { TheMachine().ports().Out8(port, value); }
inline uint8_t InPort(uint16_t port) { return TheMachine().ports().In8(port); }
// Whether mode flip-flop 1 has the character-generator ROM read dot by dot: the port cannot be
// read back, but a write that would not change the flag can be left out.
inline bool CgDotAccess() { return TheMachine().display().cg_dot_access(); }

inline void PokeVram(uint16_t segment, uint16_t offset, uint8_t value) {
  TheMachine().display().WriteVram(segment, offset, value);
}
inline void PokeVramColumn(uint16_t segment, uint16_t offset, uint16_t pitch,
                           std::span<const uint8_t> values) {
  TheMachine().display().WriteVramColumn(segment, offset, pitch, values);
}
inline void PokeVram16(uint16_t segment, uint16_t offset, uint16_t value) {
  TheMachine().display().WriteVram16(segment, offset, value);
}

// Whether CPU writes to the planes are plain stores, which a read of memory shows as written.
inline bool ChargerOff() { return !TheMachine().display().grcg().on(); }
// What was drawn in the shown planes is still there while none of its pixel rows has been
// written since the stamp taken after it was (0: no stamp).
inline uint64_t PlanesDrawnStamp() { return TheMachine().display().DrawnStamp(); }
inline bool PlaneRowsUnwrittenSince(int first_row, int rows, uint64_t stamp) {
  return TheMachine().display().PlaneRowsUnwrittenSince(first_row, rows, stamp);
}
// count bytes of memory from segment:offset (which must not wrap the segment).
inline std::span<uint8_t> MemoryBytes(uint16_t segment, uint16_t offset, uint16_t count) {
  return TheMachine().memory().Span(MakeFar(segment, offset), count);
}
// The same bytes only read: no write is noted.
inline std::span<const uint8_t> ShownMemoryBytes(uint16_t segment, uint16_t offset,
                                                 uint16_t count) {
  return TheMachine().memory().ConstSpan(MakeFar(segment, offset).Linear(), count);
}

inline uint8_t PeekFar(FarPtr p) { return TheMachine().memory().Read8(p); }
// count bytes from p on, where they lie within p's segment and below 1 MiB; empty otherwise, and
// the caller goes byte by byte, wrapping as the processor would.
inline std::span<uint8_t> FarBytes(FarPtr p, uint16_t count) {
  if (uint32_t{p.off} + count > 0x10000 || p.Linear() + count > Memory::kSize) return {};
  return TheMachine().memory().Span(p, count);
}
// out.size() bytes from p on, wrapping within p's segment as the processor would.
inline void ReadFar(FarPtr p, std::span<uint8_t> out) {
  const auto count = static_cast<uint16_t>(out.size());
  if (const auto bytes = FarBytes(p, count); !bytes.empty()) {
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return;
  }
  for (uint16_t i = 0; i < count; ++i) out[i] = PeekFar(p + i);
}
inline void PokeFar(FarPtr p, uint8_t value) { TheMachine().memory().Write8(p, value); }

}  // namespace kavo::detail
