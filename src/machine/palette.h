// The analog palette of the 16-colour mode: port A8h selects an entry, AAh, ACh and AEh write its
// green, red and blue components.
#pragma once

#include <array>
#include <cstdint>

namespace kavo {

class Palette {
 public:
  static constexpr int kEntries = 16;
  struct Entry {
    uint8_t green = 0, red = 0, blue = 0;
    friend constexpr bool operator==(const Entry&, const Entry&) = default;
  };

  // Components are 4-bit latches: a value above 15 keeps its low four bits (16 shows as 0,
  // 20 as 4), as the hardware does.
  static constexpr uint8_t kComponentMask = 0x0F;

  Palette() { Reset(); }
  // The BIOS's start-up colours: 0-7 the eight digital colours at half intensity (7 as grey),
  // 8 dark grey, 9-15 the eight colours at full intensity.
  void Reset();

  void WriteIndex(uint8_t value) { state_.index = value & 0x0F; }
  void WriteGreen(uint8_t value) { state_.entries[state_.index].green = value & kComponentMask; }
  void WriteRed(uint8_t value) { state_.entries[state_.index].red = value & kComponentMask; }
  void WriteBlue(uint8_t value) { state_.entries[state_.index].blue = value & kComponentMask; }
  uint8_t index() const { return state_.index; }
  const Entry& entry(int index) const { return state_.entries[index]; }

  // An entry as a frame pixel: R, G, B, A in memory order, each 4-bit component times 17.
  std::array<uint8_t, 4> Rgba(int index) const;

 private:
  struct State {
    uint8_t index = 0;
    std::array<Entry, kEntries> entries{};
  };
  State state_;
};

}  // namespace kavo
