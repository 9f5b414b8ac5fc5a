// How a composed pixel is packed into 32 bits: the shift of each 8-bit colour component; the
// bits of no component (alpha or padding) are all set.
#pragma once

#include <bit>
#include <cstdint>

namespace kavo {

struct PixelLayout {
  int red_shift = 0;
  int green_shift = 8;
  int blue_shift = 16;

  constexpr uint32_t Pack(uint8_t red, uint8_t green, uint8_t blue) const {
    const uint32_t components =
        (0xFFu << red_shift) | (0xFFu << green_shift) | (0xFFu << blue_shift);
    return (uint32_t{red} << red_shift) | (uint32_t{green} << green_shift) |
           (uint32_t{blue} << blue_shift) | ~components;
  }

  // Bytes R, G, B, A in memory order.
  static constexpr PixelLayout RgbaBytes() {
    if constexpr (std::endian::native == std::endian::little) return {0, 8, 16};
    return {24, 16, 8};
  }
};

}  // namespace kavo
