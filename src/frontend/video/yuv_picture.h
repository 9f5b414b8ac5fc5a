// The composed picture (640x400, RGBA bytes) as a video picture: scaled by whole pixels (and
// its 400 lines stretched to 480 with the aspect correction), in BT.709 limited-range Y'CbCr
// with 4:2:0 chroma.
//
// Chroma: each chroma sample is the mean of the 2x2 output pixels it covers. At an even scale
// (the default 2) such a block lies inside one source pixel, so every colour of the 16 is kept
// exactly and nothing bleeds from one pixel into the next; at odd scales and on the lines that
// the aspect correction blends, a block that straddles two source pixels takes their mean,
// which reaches no further than that one chroma sample.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kavo {

// Planes of one picture; chroma planes are half the width and height, rounded up.
struct YuvPlanes {
  int width = 0;
  int height = 0;
  std::span<const uint8_t> y, cb, cr;
  int y_stride = 0, chroma_stride = 0;
};

class YuvPicture {
 public:
  static constexpr int kSourceWidth = 640;
  static constexpr int kSourceHeight = 400;
  static constexpr int kAspectHeight = 480;

  // scale: whole pixels, 1 or more.
  YuvPicture(int scale, bool aspect);

  int width() const { return width_; }
  int height() const { return height_; }

  // Takes source rows [first_row, first_row + rows.size() / 640) of a new picture (RGBA bytes,
  // 4 a pixel, as Display::ComposeRgba gives them); the other rows stay as they were.
  void Update(int first_row, std::span<const uint32_t> rows);
  YuvPlanes planes() const;

  // One colour in the picture's terms: (Y', Cb, Cr) of an RGB colour, and back.
  struct Yuv {
    uint8_t y, cb, cr;
  };
  static Yuv ToYuv(uint8_t red, uint8_t green, uint8_t blue);

 private:
  // An output line shows source line `first`, blended with the next one by `next_weight`/256
  // where the aspect correction puts a boundary inside it.
  struct LineSource {
    int first = 0;
    int next_weight = 0;
  };
  void ConvertSourceRow(int row, std::span<const uint32_t> pixels);
  // Output line y's luma, and a chroma plane's line pair from output lines 2c and 2c + 1.
  void ComposeLuma(int y);
  void ComposeChroma(int c);
  // One source-resolution line of a plane (0 Y', 1 Cb, 2 Cr) as output line y sees it.
  const uint8_t* BlendedLine(int plane, int y, std::vector<uint8_t>& scratch) const;

  int scale_;
  int width_, height_;
  int chroma_width_, chroma_height_;
  std::vector<LineSource> lines_;
  // The source picture converted, one 640-byte line per source row, per plane.
  std::vector<uint8_t> source_[3];
  std::vector<uint8_t> y_, cb_, cr_;
  std::vector<uint8_t> scratch_[2];
  // Colours converted so far, by a hash of their pixel value.
  static constexpr int kCacheBits = 6;
  struct Cached {
    uint32_t rgba = 0;
    Yuv yuv{};
    bool valid = false;
  };
  std::array<Cached, size_t{1} << kCacheBits> cache_{};
};

}  // namespace kavo
