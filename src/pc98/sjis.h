// The Shift-JIS column rule shared by text drawing and text layout.
#pragma once

#include <cstdint>

namespace kavo {

// A byte pair is one double-byte character when the first byte is 81h-9Fh or E0h-FCh and the
// second 40h-FCh but not 7Fh.
constexpr bool IsSjisLead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsSjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
constexpr bool IsSjisPair(uint8_t b1, uint8_t b2) { return IsSjisLead(b1) && IsSjisTrail(b2); }

// The PC-98 two-byte half-width characters, one column wide.
constexpr bool IsSjisHalfWidth(uint16_t code) { return code >= 0x8540 && code <= 0x869F; }

}  // namespace kavo
