#include "machine/text_layer.h"

#include "machine/glyph_rom.h"
#include "machine/memory_map.h"
#include "machine/sjis.h"

#include <algorithm>

namespace kavo {
namespace {

constexpr int kCells = TextLayer::kColumns * TextLayer::kRows;
constexpr int kFrameWidth = TextLayer::kColumns * TextLayer::kCellWidth;
constexpr uint8_t kRightHalf = 0x80;

// NEC's half-width rows 29h-2Bh take one cell.
bool IsHalfWidthRow(uint16_t jis) { return jis >= 0x2900 && jis < 0x2C00; }

}  // namespace

void TextLayer::Reset() {
  state_ = {};
  Clear();
}

void TextLayer::Clear() {
  ClearCells(0, kCells);
  state_.column = 0;
  state_.row = 0;
}

void TextLayer::ClearCells(int first_cell, int count) {
  for (int i = first_cell; i < first_cell + count; ++i) {
    memory_.Write16(kCodeBase + i * 2, 0x0020);
    memory_.Write16(kAttributeBase + i * 2, kWhite);
  }
}

void TextLayer::SetCell(int column, int row, uint16_t code) {
  const int cell = row * kColumns + column;
  memory_.Write16(kCodeBase + cell * 2, code);
  memory_.Write16(kAttributeBase + cell * 2, kWhite);
}

uint16_t TextLayer::CodeAt(int column, int row) const {
  return memory_.Read16(kCodeBase + (row * kColumns + column) * 2);
}

uint8_t TextLayer::AttributeAt(int column, int row) const {
  return memory_.Read8(kAttributeBase + (row * kColumns + column) * 2);
}

std::span<const uint8_t> TextLayer::CodeBytes() const {
  return {memory_.data() + kCodeBase, size_t{kCells} * 2};
}

std::span<const uint8_t> TextLayer::AttributeBytes() const {
  return {memory_.data() + kAttributeBase, size_t{kCells} * 2};
}

void TextLayer::Write(std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) Put(b);
}

void TextLayer::Put(uint8_t b) {
  if (state_.escape != Escape::kNone) return EscapeByte(b);
  if (state_.lead != 0) {
    const uint8_t lead = state_.lead;
    state_.lead = 0;
    if (IsSjisTrail(b)) return PutWide(JisCodeOf(lead, b));
    PutCell(lead);  // not a pair: the lead byte stands alone and b is taken afresh
  }
  if (b == 0x1B) {
    state_.escape = Escape::kEscape;
  } else if (b < 0x20) {
    Control(b);
  } else if (IsSjisLead(b)) {
    state_.lead = b;
  } else {
    PutCell(b);
  }
}

void TextLayer::PutCell(uint16_t code) {
  SetCell(state_.column, state_.row, code);
  if (++state_.column >= kColumns) {
    state_.column = 0;
    LineFeed();
  }
}

void TextLayer::PutWide(uint16_t jis) {
  const auto code = static_cast<uint16_t>(((jis & 0xFF) << 8) | (((jis >> 8) - 0x20) & 0x7F));
  if (IsHalfWidthRow(jis)) return PutCell(code);
  if (state_.column == kColumns - 1) {
    state_.column = 0;
    LineFeed();
  }
  PutCell(code);
  PutCell(code | kRightHalf);
}

void TextLayer::Control(uint8_t b) {
  switch (b) {
    case '\r':
      state_.column = 0;
      break;
    case '\n':
      LineFeed();
      break;
    case '\b':
      if (state_.column > 0) --state_.column;
      break;
    case '\t':
      state_.column = (state_.column / 8 + 1) * 8;
      if (state_.column >= kColumns) {
        state_.column = 0;
        LineFeed();
      }
      break;
    default:  // BEL and the other controls show nothing
      break;
  }
}

void TextLayer::EscapeByte(uint8_t b) {
  if (state_.escape == Escape::kEscape) {
    state_.escape = Escape::kNone;
    if (b == '[') {
      state_.escape = Escape::kCsi;
      state_.params[0] = state_.params[1] = 0;
      state_.param_count = 0;
    } else if (b == '*') {
      Clear();
    }
    return;
  }
  // Inside ESC [: digits and ';' (and private markers such as '>') until a final byte.
  if (b >= '0' && b <= '9') {
    if (state_.param_count == 0) state_.param_count = 1;
    int& p = state_.params[state_.param_count - 1];
    if (p < 1000) p = p * 10 + (b - '0');
    return;
  }
  if (b == ';') {
    if (state_.param_count == 0) state_.param_count = 1;
    if (state_.param_count < 2) ++state_.param_count;
    return;
  }
  if (b < 0x40 || b > 0x7E) return;
  state_.escape = Escape::kNone;
  const int first = state_.params[0];
  if (b == 'J' && first == 2) {
    Clear();
  } else if (b == 'H' || b == 'f') {
    const int row = first > 0 ? first - 1 : 0;
    const int column = state_.params[1] > 0 ? state_.params[1] - 1 : 0;
    state_.row = row < kRows ? row : kRows - 1;
    state_.column = column < kColumns ? column : kColumns - 1;
  } else if (b == 'K') {
    ClearCells(state_.row * kColumns + state_.column, kColumns - state_.column);
  }
}

void TextLayer::LineFeed() {
  if (state_.row < kRows - 1) {
    ++state_.row;
  } else {
    ScrollUp();
  }
}

void TextLayer::ScrollUp() {
  for (int i = 0; i < kCells - kColumns; ++i) {
    memory_.Write16(kCodeBase + i * 2, memory_.Read16(kCodeBase + (i + kColumns) * 2));
    memory_.Write16(kAttributeBase + i * 2, memory_.Read16(kAttributeBase + (i + kColumns) * 2));
  }
  ClearCells(kCells - kColumns, kColumns);
}

void TextLayer::Compose(std::span<uint32_t> frame, const PixelLayout& layout, int first_row,
                        int end_row) const {
  if (first_row >= end_row) return;
  const int last_text_row = std::min(kRows - 1, (end_row - 1) / kCellHeight);
  for (int row = first_row / kCellHeight; row <= last_text_row; ++row) {
    const int first_line = std::max(0, first_row - row * kCellHeight);
    const int end_line = std::min(kCellHeight, end_row - row * kCellHeight);
    for (int column = 0; column < kColumns; ++column) {
      const uint8_t attribute = AttributeAt(column, row);
      if (!(attribute & kShown)) continue;
      const uint16_t code = CodeAt(column, row);
      const bool reverse = attribute & kReverse;
      const bool underline = attribute & kUnderline;
      if (code == 0x0020 && !reverse && !underline) continue;
      const uint8_t lo = code & 0xFF;
      const uint8_t hi = code >> 8;
      std::span<const uint8_t> glyph;
      int stride = 1;
      if (hi == 0) {
        glyph = AnkGlyph(lo);
      } else {
        const auto jis = static_cast<uint16_t>((((lo & 0x7F) + 0x20) << 8) | hi);
        glyph = JisGlyph(jis).subspan((lo & kRightHalf) ? 1 : 0);
        stride = 2;
      }
      const uint32_t colour = layout.Pack(attribute & 0x40 ? 0xFF : 0, attribute & 0x80 ? 0xFF : 0,
                                          attribute & 0x20 ? 0xFF : 0);
      for (int line = first_line; line < end_line; ++line) {
        uint8_t bits = glyph[line * stride];
        if (underline && line == kCellHeight - 1) bits = 0xFF;
        if (reverse) bits = static_cast<uint8_t>(~bits);
        const int y = row * kCellHeight + line;
        uint32_t* pixel = &frame[size_t(y) * kFrameWidth + size_t(column) * kCellWidth];
        for (int x = 0; x < kCellWidth; ++x) {
          if (bits & (0x80 >> x)) pixel[x] = colour;
        }
      }
    }
  }
}

}  // namespace kavo
