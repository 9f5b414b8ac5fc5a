#include "machine/frame_composer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace kavo {
namespace {

constexpr int kRowBytes = Display::kBytesPerRow;

}  // namespace

FrameComposer::FrameComposer(PixelLayout layout)
    : layout_(layout),
      pixels_(Display::kPixels),
      planes_(size_t{Display::kPlanes} * Display::kPlaneBytes),
      codes_(kTextBytes),
      attributes_(kTextBytes) {}

FrameComposer::Rows FrameComposer::Update(Display& display) {
  changed_.reset();
  const std::span<uint32_t, Display::kPixels> frame(pixels_.data(), Display::kPixels);
  std::array<uint8_t, Palette::kEntries * 3> palette;
  for (int i = 0; i < Palette::kEntries; ++i) {
    const Palette::Entry& entry = display.palette().entry(i);
    palette[3 * i] = entry.green;
    palette[3 * i + 1] = entry.red;
    palette[3 * i + 2] = entry.blue;
  }
  display.CollectWrites();
  const uint64_t seen = generation_;
  generation_ = display.write_generation();
  std::array<const uint8_t*, Display::kPlanes> now;
  for (int p = 0; p < Display::kPlanes; ++p) now[p] = display.Plane(p).data();
  auto was = [this](int p) { return planes_.data() + size_t(p) * Display::kPlaneBytes; };

  const bool all = !valid_ || palette != palette_ || display.graphics_layer_on() != graphics_on_ ||
                   display.text_layer_on() != text_on_;
  // Nothing written and nothing switched: the picture is as it was.
  if (!all && generation_ == seen) return {};

  // Text rows that changed are composed again whole: the graphics under a removed character
  // come back.
  std::array<bool, Display::kHeight> whole_row{};
  const TextLayer& text = display.text();
  const std::span<const uint8_t> codes = text.CodeBytes();
  const std::span<const uint8_t> attributes = text.AttributeBytes();
  constexpr size_t kTextRowBytes = size_t{TextLayer::kColumns} * 2;
  bool text_changed = false;
  bool text_visible = false;
  for (int row = 0; row < TextLayer::kRows; ++row) {
    const size_t at = size_t(row) * kTextRowBytes;
    if ((all || display.text_row_generation(row) > seen) &&
        (std::memcmp(codes.data() + at, codes_.data() + at, kTextRowBytes) != 0 ||
         std::memcmp(attributes.data() + at, attributes_.data() + at, kTextRowBytes) != 0)) {
      std::memcpy(codes_.data() + at, codes.data() + at, kTextRowBytes);
      std::memcpy(attributes_.data() + at, attributes.data() + at, kTextRowBytes);
      bool visible = false;
      for (int column = 0; column < TextLayer::kColumns; ++column) {
        const uint16_t code = text.CodeAt(column, row);
        const uint8_t attribute = text.AttributeAt(column, row);
        visible |= (attribute & TextLayer::kShown) &&
                   (code != 0x0020 || (attribute & (TextLayer::kReverse | TextLayer::kUnderline)));
      }
      row_visible_[row] = visible;
      text_changed = true;
      std::fill_n(whole_row.begin() + row * TextLayer::kCellHeight, TextLayer::kCellHeight, true);
    }
    text_visible |= row_visible_[row];
  }

  if (all) {
    valid_ = true;
    palette_ = palette;
    graphics_on_ = display.graphics_layer_on();
    text_on_ = display.text_layer_on();
    for (int p = 0; p < Display::kPlanes; ++p) std::memcpy(was(p), now[p], Display::kPlaneBytes);
    display.ComposeRows(frame, layout_, 0, Display::kHeight);
    changed_.set();
    return {0, Display::kHeight};
  }

  // Graphics: of each row written, the runs of plane bytes that changed in any plane.
  std::optional<Display::PackedColours> colours;
  int first = Display::kHeight;
  int end = 0;
  for (int y = 0; y < Display::kHeight; ++y) {
    if (!whole_row[y] && display.plane_row_generation(y) <= seen) continue;
    const size_t at = size_t(y) * kRowBytes;
    bool same = !whole_row[y];
    for (int p = 0; same && p < Display::kPlanes; ++p) {
      same = std::memcmp(now[p] + at, was(p) + at, kRowBytes) == 0;
    }
    if (same) continue;
    if (!colours) colours = display.PackColours(layout_);
    first = std::min(first, y);
    end = y + 1;
    changed_.set(size_t(y));
    if (whole_row[y]) {
      for (int p = 0; p < Display::kPlanes; ++p) std::memcpy(was(p) + at, now[p] + at, kRowBytes);
      display.ComposeGraphics(frame, *colours, int(at), int(at) + kRowBytes);
      continue;
    }
    // Eight plane bytes at a time; neighbouring blocks that changed make one run, cut to its
    // first and last changed byte (unchanged bytes inside it compose to the pixels they have).
    constexpr int kBlock = 8;
    static_assert(Display::kPlanes == 4);
    const std::array<const uint8_t*, 4> was_row = {was(0) + at, was(1) + at, was(2) + at,
                                                   was(3) + at};
    auto load = [](const uint8_t* bytes) {
      uint64_t v;
      std::memcpy(&v, bytes, kBlock);
      return v;
    };
    auto diff_at = [&](int x) {
      return (load(now[0] + at + x) ^ load(was_row[0] + x)) |
             (load(now[1] + at + x) ^ load(was_row[1] + x)) |
             (load(now[2] + at + x) ^ load(was_row[2] + x)) |
             (load(now[3] + at + x) ^ load(was_row[3] + x));
    };
    // Bytes [x, x + 8) in memory order: the first and one past the last that differ.
    auto first_byte = [](uint64_t diff) {
      return (std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                         : std::countl_zero(diff)) /
             8;
    };
    auto end_byte = [](uint64_t diff) {
      return kBlock - (std::endian::native == std::endian::little ? std::countl_zero(diff)
                                                                  : std::countr_zero(diff)) /
                          8;
    };
    for (int x = 0; x < kRowBytes; x += kBlock) {
      uint64_t diff = diff_at(x);
      if (diff == 0) continue;
      const int run_first = x + first_byte(diff);
      while (x + kBlock < kRowBytes) {
        const uint64_t next = diff_at(x + kBlock);
        if (next == 0) break;
        diff = next;
        x += kBlock;
      }
      const int run_end = x + end_byte(diff);
      // Whole blocks: the bytes around the run's ends are the same in both.
      for (int p = 0; p < Display::kPlanes; ++p) {
        for (int bx = run_first / kBlock * kBlock; bx <= x; bx += kBlock) {
          std::memcpy(was(p) + at + bx, now[p] + at + bx, kBlock);
        }
      }
      display.ComposeGraphics(frame, *colours, int(at) + run_first, int(at) + run_end);
    }
  }
  if (first >= end) return {};
  // Text over what was composed again (drawing it again over pixels that kept it changes
  // nothing).
  if (text_visible || text_changed) display.ComposeText(frame, layout_, first, end);
  return {first, end};
}

}  // namespace kavo
