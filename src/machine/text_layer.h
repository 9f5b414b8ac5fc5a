// The text layer: 80×25 character cells in text VRAM (codes at A000:0000, attributes at
// A200:0000, one word per cell), written by DOS console output and shown over the graphics.
#pragma once

#include "machine/memory.h"
#include "machine/memory_map.h"
#include "machine/pixel_layout.h"

#include <cstdint>
#include <span>

namespace kavo {

class TextLayer {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kCellWidth = 8;
  static constexpr int kCellHeight = 16;
  // Attribute bits: 0 shown (clear = secret), 2 reverse, 3 underline, 5-7 blue, red, green.
  static constexpr uint8_t kShown = 0x01;
  static constexpr uint8_t kReverse = 0x04;
  static constexpr uint8_t kUnderline = 0x08;
  static constexpr uint8_t kWhite = 0xE1;
  // Where text VRAM holds the cells' codes and attributes.
  static constexpr uint32_t kCodeBase = uint32_t{memory_map::kTextVramSeg} << 4;
  static constexpr uint32_t kAttributeBase = kCodeBase + 0x2000;

  explicit TextLayer(Memory& memory) : memory_(memory) {}
  // Blank screen, cursor home.
  void Reset();
  void Clear();

  // Console output: Shift-JIS text with CR, LF, BS and TAB; the screen scrolls up at the bottom.
  // A double-byte character that would not fit in the last column starts the next line. Of the
  // escape sequences, ESC [ 2 J and ESC * clear the screen, ESC [ row ; col H places the cursor,
  // ESC [ K clears to the end of the line; the others are consumed and ignored.
  void Write(std::span<const uint8_t> bytes);

  // The code word of a cell: a single-byte character in the low byte (high byte 0), or a JIS
  // code as (row − 20h) low, cell high, with bit 7 of the low byte set in a wide character's
  // right half.
  uint16_t CodeAt(int column, int row) const;
  uint8_t AttributeAt(int column, int row) const;
  // The cells as text VRAM holds them, row by row, one word per cell: codes and attributes.
  std::span<const uint8_t> CodeBytes() const;
  std::span<const uint8_t> AttributeBytes() const;
  int cursor_column() const { return state_.column; }
  int cursor_row() const { return state_.row; }

  // Draws the shown cells of pixel rows [first_row, end_row) over a 640×400 frame packed as
  // layout says; cell backgrounds stay transparent.
  void Compose(std::span<uint32_t> frame, const PixelLayout& layout, int first_row,
               int end_row) const;

 private:
  enum class Escape : uint8_t { kNone, kEscape, kCsi };
  struct State {
    int column = 0;
    int row = 0;
    uint8_t lead = 0;  // a Shift-JIS lead byte waiting for its trail byte
    Escape escape = Escape::kNone;
    int params[2] = {0, 0};
    int param_count = 0;
  };

  void Put(uint8_t byte);
  void PutCell(uint16_t code);
  void PutWide(uint16_t jis);
  void Control(uint8_t byte);
  void EscapeByte(uint8_t byte);
  void LineFeed();
  void ScrollUp();
  void ClearCells(int first_cell, int count);
  void SetCell(int column, int row, uint16_t code);

  Memory& memory_;
  State state_;
};

}  // namespace kavo
