#include "machine/glyph_rom.h"

#include <array>

namespace kavo {

namespace {
constexpr std::array<uint8_t, 32> kBlankJis{};
constexpr std::array<uint8_t, 16> kBlankAnk{};
}  // namespace

std::span<const uint8_t, 32> JisGlyph(uint16_t) { return kBlankJis; }
std::span<const uint8_t, 16> AnkGlyph(uint8_t) { return kBlankAnk; }

}  // namespace kavo
