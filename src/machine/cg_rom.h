// The character-generator ROM as the CPU reads it dot by dot: port A1h takes the cell (second
// JIS byte), A3h the row minus 20h, A5h the line (bits 0-3; bit 5 selects the left half), and
// A9h returns that line's byte. Glyphs come from the machine's glyph source.
#pragma once

#include <cstdint>

namespace kavo {

class CgRom {
 public:
  static constexpr uint8_t kLeftHalf = 0x20;

  void Reset() { state_ = {}; }
  void WriteCell(uint8_t value) { state_.cell = value; }
  void WriteRow(uint8_t value) { state_.row = value; }
  void WriteLine(uint8_t value) { state_.line = value; }
  // Reads answer only in dot-access mode (mode flip-flop 1, 0Bh); in code-access mode they read
  // 00h.
  uint8_t Read(bool dot_access) const;

 private:
  struct State {
    uint8_t cell = 0;
    uint8_t row = 0;
    uint8_t line = 0;
  };
  State state_;
};

}  // namespace kavo
