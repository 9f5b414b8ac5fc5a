#include "machine/frame_composer.h"

#include <algorithm>
#include <cstring>

namespace kavo {

FrameComposer::FrameComposer(PixelLayout layout)
    : layout_(layout),
      pixels_(Display::kPixels),
      planes_(size_t{Display::kPlanes} * Display::kPlaneBytes),
      text_(kTextCells) {}

FrameComposer::Rows FrameComposer::Update(const Display& display) {
  constexpr int kRowBytes = Display::kBytesPerRow;
  std::array<uint8_t, Palette::kEntries * 3> palette;
  for (int i = 0; i < Palette::kEntries; ++i) {
    const Palette::Entry& entry = display.palette().entry(i);
    palette[3 * i] = entry.green;
    palette[3 * i + 1] = entry.red;
    palette[3 * i + 2] = entry.blue;
  }
  bool all = !valid_ || palette != palette_ || display.graphics_layer_on() != graphics_on_ ||
             display.text_layer_on() != text_on_;
  int first = Display::kHeight;
  int end = 0;
  // Graphics rows that differ, in every plane at once.
  for (int plane = 0; plane < Display::kPlanes; ++plane) {
    const uint8_t* now = display.Plane(plane).data();
    uint8_t* was = planes_.data() + size_t(plane) * Display::kPlaneBytes;
    if (all) {
      std::memcpy(was, now, Display::kPlaneBytes);
      continue;
    }
    int row = 0;
    while (row < first && std::memcmp(now + row * kRowBytes, was + row * kRowBytes, kRowBytes) == 0)
      ++row;
    if (row == Display::kHeight) continue;  // this plane is unchanged
    first = std::min(first, row);
    int last = Display::kHeight - 1;
    while (last >= end &&
           std::memcmp(now + last * kRowBytes, was + last * kRowBytes, kRowBytes) == 0) {
      --last;
    }
    end = std::max(end, last + 1);
  }
  // Text rows that differ.
  const TextLayer& text = display.text();
  for (int row = 0; row < TextLayer::kRows; ++row) {
    bool changed = false;
    for (int column = 0; column < TextLayer::kColumns; ++column) {
      const uint32_t cell =
          text.CodeAt(column, row) | (uint32_t{text.AttributeAt(column, row)} << 16);
      uint32_t& was = text_[size_t(row) * TextLayer::kColumns + size_t(column)];
      if (cell != was) changed = true;
      was = cell;
    }
    if (changed) {
      first = std::min(first, row * TextLayer::kCellHeight);
      end = std::max(end, (row + 1) * TextLayer::kCellHeight);
    }
  }
  if (all) {
    first = 0;
    end = Display::kHeight;
    valid_ = true;
    palette_ = palette;
    graphics_on_ = display.graphics_layer_on();
    text_on_ = display.text_layer_on();
  } else if (first >= end) {
    return {};
  } else {
    for (int plane = 0; plane < Display::kPlanes; ++plane) {
      std::memcpy(planes_.data() + size_t(plane) * Display::kPlaneBytes + size_t(first) * kRowBytes,
                  display.Plane(plane).data() + size_t(first) * kRowBytes,
                  size_t(end - first) * kRowBytes);
    }
  }
  display.ComposeRows(std::span<uint32_t, Display::kPixels>(pixels_.data(), Display::kPixels),
                      layout_, first, end);
  return {first, end};
}

}  // namespace kavo
