// The 640x400 picture scaled to the window's size in the window's own 32-bit pixels: by whole
// pixels where the size is a whole zoom, else sharp to the next whole zoom at or above it and
// smoothly (bilinear, weights in 256ths) from there down to the size: sharp edges without rows of
// uneven height. Table-driven: each output column and row names the one or two source pixels it
// shows and the weight of the second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kavo {

class PictureScaler {
 public:
  static constexpr int kSourceWidth = 640;
  static constexpr int kSourceHeight = 400;

  // Output rows [first, end).
  struct Rows {
    int first = 0;
    int end = 0;
  };

  // Pictures of width × height pixels from now on (at least 1 × 1).
  void SetSize(int width, int height);
  int width() const { return int(columns_.size()); }
  int height() const { return int(rows_.size()); }
  // The output rows that show something of source rows [first, end).
  Rows OutputRows(int first, int end) const;
  // Output rows [first, end) of the picture of frame (kSourceWidth × kSourceHeight pixels, row
  // after row) into out: the picture's top-left pixel, pitch_bytes from one row to the next.
  void Draw(std::span<const uint32_t> frame, uint8_t* out, size_t pitch_bytes, int first, int end);

 private:
  // One output column or row: source pixels a and b, b weighing weight/256 (0: a alone).
  struct Tap {
    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t weight = 0;
  };
  static std::vector<Tap> Taps(int source, int output);
  // Source row y scaled across into one of the two row buffers; returns it.
  const uint32_t* ScaledRow(std::span<const uint32_t> frame, int y);

  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  bool whole_columns_ = true;  // every column is one source pixel
  int zoom_x_ = 1;
  // The output rows each source row reaches.
  std::vector<Rows> reach_ = std::vector<Rows>(kSourceHeight);
  // Two source rows scaled across, by their source row (-1: none), the older one replaced.
  std::vector<uint32_t> scaled_[2];
  int scaled_row_[2] = {-1, -1};
  int scaled_next_ = 0;
};

}  // namespace kavo
