// A resident memory service, as a resident program of the machine provides it: the signature
// "gmpv3sp" at the target of vector 7Ah, and INT 78h with
//   AX = 0200h: DS = free space in 16-byte units;
//   AX = 0100h: DS:DX = a block of all the free space, which is then taken (carry and DS:DX = 0
//               when nothing is left). No size is passed, so the caller asks 0200h first.
// Blocks are never given back.
#pragma once

#include "machine/memory_map.h"

#include <cstdint>
#include <string_view>

namespace kavo {

class Machine;
struct Regs;

class ResidentMemory {
 public:
  static constexpr std::string_view kSignature = "gmpv3sp";
  static constexpr uint8_t kSignatureVector = 0x7A;
  static constexpr uint8_t kServiceVector = 0x78;

  // The pool starts at the machine's fixed free area; pool_bytes is clamped to that area.
  explicit ResidentMemory(uint32_t pool_bytes = memory_map::kResidentPoolBytes);

  // Places the signature, points vector 7Ah at it and takes INT 78h. The object must outlive the
  // machine's use of INT 78h. False when the resident area is full.
  bool Install(Machine& machine);

  uint32_t free_bytes() const { return uint32_t{free_paragraphs_} * 16; }

 private:
  void Serve(Regs& regs);

  uint16_t next_seg_;
  uint16_t free_paragraphs_;
};

}  // namespace kavo
