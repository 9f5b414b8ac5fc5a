// A composed picture kept up to date with the display: each update composes again only the
// graphics bytes that changed since the last one and the text rows that changed (everything
// when the palette or a layer switch changed). Only the rows the display says were written are
// compared, so an unchanged screen costs next to nothing.
#pragma once

#include "machine/display.h"
#include "machine/pixel_layout.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

namespace kavo {

class FrameComposer {
 public:
  // Pixel rows [first, end) of the picture.
  struct Rows {
    int first = 0;
    int end = 0;
    bool empty() const { return first >= end; }
  };

  explicit FrameComposer(PixelLayout layout = PixelLayout::RgbaBytes());

  // Brings the picture up to date with the display; returns the band of rows that changed (all
  // of them the first time, none when nothing did). changed() says which rows of it did.
  Rows Update(Display& display);
  const std::bitset<Display::kHeight>& changed() const { return changed_; }
  // The next update composes every row.
  void Invalidate() { valid_ = false; }
  std::span<const uint32_t, Display::kPixels> pixels() const {
    return std::span<const uint32_t, Display::kPixels>(pixels_.data(), Display::kPixels);
  }
  const PixelLayout& layout() const { return layout_; }
  // The shown planes B, R, G, I the picture was composed from, one after the other.
  std::span<const uint8_t> planes() const { return planes_; }

 private:
  static constexpr size_t kTextBytes = size_t{TextLayer::kColumns} * TextLayer::kRows * 2;

  PixelLayout layout_;
  bool valid_ = false;
  uint64_t generation_ = 0;  // the display's write generation composed last
  std::bitset<Display::kHeight> changed_;
  std::vector<uint32_t> pixels_;
  // What the picture was composed from.
  std::vector<uint8_t> planes_;
  std::array<uint8_t, Palette::kEntries * 3> palette_{};
  bool graphics_on_ = false;
  bool text_on_ = false;
  std::vector<uint8_t> codes_;
  std::vector<uint8_t> attributes_;
  std::array<bool, TextLayer::kRows> row_visible_{};  // some cell of the row shows something
};

}  // namespace kavo
