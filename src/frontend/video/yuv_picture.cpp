/*
 * Turns rows of 32-bit pixels into a scaled YCbCr picture with chroma at half size, redoing only
 * what a change touches. Update converts the new rows into three planes of source size, then
 * rebuilds the output lines that draw on them, first luma and then chroma. The constructor works
 * out once which source lines an output line shows, and both the drawing and the search for
 * touched lines read that table. Scaling repeats pixels sideways and blends neighbouring lines
 * downwards.
 */
#include "frontend/video/yuv_picture.h"

#include "machine/pixel_layout.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace kavo {
namespace {

constexpr int kW = YuvPicture::kSourceWidth;

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

YuvPicture::Yuv YuvPicture::ToYuv(uint8_t red, uint8_t green, uint8_t blue) {
  // BT.709 luma weights; limited range: Y' 16-235, Cb and Cr 16-240 around 128.
  const double luma = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
  // The divisors are twice one minus the weight of blue or red, which brings the differences to
  // +-127.5. Pure blue has luma 18.4 and becomes Y' 32, Cb 240, Cr 118.
  return {Clamp(16 + luma * 219 / 255), Clamp(128 + (blue - luma) / 1.8556 * 224 / 255),
          Clamp(128 + (red - luma) / 1.5748 * 224 / 255)};
}

YuvPicture::YuvPicture(int scale, bool aspect)
    : scale_(scale),
      width_(kW * scale),
      height_((aspect ? kAspectHeight : kSourceHeight) * scale),
      chroma_width_((width_ + 1) / 2),
      chroma_height_((height_ + 1) / 2) {
  assert(scale >= 1);
  lines_.resize(static_cast<size_t>(height_));
  for (int y = 0; y < height_; ++y) {
    // Output line y covers source lines [y, y + 1) * 400 / height: at most two of them, since
    // an output line is never taller than a source line. The share of the second weighs it.
    const int64_t top = int64_t{y} * kSourceHeight;
    const int64_t bottom = top + kSourceHeight;
    const int first = static_cast<int>(top / height_);
    const int64_t split = int64_t{first + 1} * height_;
    int weight = 0;
    if (bottom > split && first + 1 < kSourceHeight) {
      weight = static_cast<int>(((bottom - split) * 256 + kSourceHeight / 2) / kSourceHeight);
    }
    lines_[static_cast<size_t>(y)] = {first, weight};
  }
  for (auto& plane : source_) plane.assign(size_t{kW} * kSourceHeight, 0);
  // Black is 16, 128, 128 and not zero, so the planes are filled with it to hold a valid picture
  // before the first Update.
  const Yuv black = ToYuv(0, 0, 0);
  std::fill(source_[0].begin(), source_[0].end(), black.y);
  std::fill(source_[1].begin(), source_[1].end(), black.cb);
  std::fill(source_[2].begin(), source_[2].end(), black.cr);
  y_.assign(size_t(width_) * height_, black.y);
  cb_.assign(size_t(chroma_width_) * chroma_height_, black.cb);
  cr_.assign(size_t(chroma_width_) * chroma_height_, black.cr);
  for (auto& s : scratch_) s.resize(kW);
}

void YuvPicture::ConvertSourceRow(int row, std::span<const uint32_t> pixels) {
  constexpr PixelLayout kLayout = PixelLayout::RgbaBytes();
  uint8_t* y = &source_[0][size_t(row) * kW];
  uint8_t* cb = &source_[1][size_t(row) * kW];
  uint8_t* cr = &source_[2][size_t(row) * kW];
  // A picture of 16 colours (and the text layer's 8) has long runs of one colour, and few
  // colours in all: each is converted once.
  uint32_t last = pixels[0] + 1;
  // last differs from the first pixel, so x = 0 goes through the lookup and this empty value is
  // not written out.
  Yuv value{};
  for (int x = 0; x < kW; ++x) {
    const uint32_t p = pixels[static_cast<size_t>(x)];
    if (p != last) {
      last = p;
      // Colours that share a slot replace each other; the comparison with the full pixel keeps a
      // wrong colour from being used.
      Cached& cached = cache_[(p * 0x9E3779B1u) >> (32 - kCacheBits)];
      if (!cached.valid || cached.rgba != p) {
        cached = {p,
                  ToYuv(static_cast<uint8_t>(p >> kLayout.red_shift),
                        static_cast<uint8_t>(p >> kLayout.green_shift),
                        static_cast<uint8_t>(p >> kLayout.blue_shift)),
                  true};
      }
      value = cached.yuv;
    }
    y[x] = value.y;
    cb[x] = value.cb;
    cr[x] = value.cr;
  }
}

// Returns either a line of source_ itself or the blend in scratch, so the result holds only until
// that scratch buffer is used again.
const uint8_t* YuvPicture::BlendedLine(int plane, int y, std::vector<uint8_t>& scratch) const {
  const LineSource line = lines_[static_cast<size_t>(y)];
  const uint8_t* a = &source_[plane][size_t(line.first) * kW];
  if (line.next_weight == 0) return a;
  const uint8_t* b = a + kW;
  const int wa = 256 - line.next_weight, wb = line.next_weight;
  for (int x = 0; x < kW; ++x)
    scratch[x] = static_cast<uint8_t>((a[x] * wa + b[x] * wb + 128) >> 8);
  return scratch.data();
}

void YuvPicture::ComposeLuma(int y) {
  uint8_t* out = &y_[size_t(y) * width_];
  // Copies the output line above, which must be up to date already: Update therefore goes through
  // y in rising order.
  if (y > 0 && lines_[y].next_weight == 0 && lines_[y - 1].next_weight == 0 &&
      lines_[y].first == lines_[y - 1].first) {
    std::memcpy(out, out - width_, size_t(width_));
    return;
  }
  const uint8_t* line = BlendedLine(0, y, scratch_[0]);
  if (scale_ == 2) {
    for (int x = 0; x < kW; ++x) out[2 * x] = out[2 * x + 1] = line[x];
    return;
  }
  for (int x = 0; x < kW; ++x) std::memset(out + x * scale_, line[x], size_t(scale_));
}

void YuvPicture::ComposeChroma(int c) {
  const int y0 = 2 * c, y1 = std::min(2 * c + 1, height_ - 1);
  for (int plane = 1; plane <= 2; ++plane) {
    uint8_t* out = &(plane == 1 ? cb_ : cr_)[size_t(c) * chroma_width_];
    // Both lines are read together below, so each needs a scratch buffer of its own.
    const uint8_t* l0 = BlendedLine(plane, y0, scratch_[0]);
    const uint8_t* l1 = BlendedLine(plane, y1, scratch_[1]);
    if (scale_ % 2 == 0) {
      // Both output columns of a chroma sample show one source pixel.
      const int per_source = scale_ / 2;
      // Equal pointers mean one unblended source line for both, whose average is the line itself.
      if (per_source == 1 && l0 == l1) {
        std::memcpy(out, l0, size_t(chroma_width_));
      } else if (per_source == 1) {
        for (int j = 0; j < chroma_width_; ++j) out[j] = uint8_t((l0[j] + l1[j] + 1) >> 1);
      } else {
        for (int j = 0; j < chroma_width_; ++j) {
          const int s = j / per_source;
          out[j] = static_cast<uint8_t>((l0[s] + l1[s] + 1) >> 1);
        }
      }
      continue;
    }
    for (int j = 0; j < chroma_width_; ++j) {
      // At scale 3, sample 1 covers output columns 2 and 3, which show source pixels 0 and 1.
      const int s0 = 2 * j / scale_, s1 = std::min(2 * j + 1, width_ - 1) / scale_;
      out[j] = static_cast<uint8_t>((l0[s0] + l0[s1] + l1[s0] + l1[s1] + 2) >> 2);
    }
  }
}

// Converts all the rows before composing any line, since a blended line may read the row after its
// own. Empty input leaves the picture as it was.
void YuvPicture::Update(int first_row, std::span<const uint32_t> rows) {
  const int count = static_cast<int>(rows.size() / kW);
  if (count <= 0) return;
  assert(first_row >= 0 && first_row + count <= kSourceHeight);
  for (int r = 0; r < count; ++r) {
    ConvertSourceRow(first_row + r, rows.subspan(size_t(r) * kW, kW));
  }
  const int last_row = first_row + count - 1;
  // The output lines that show a changed source line, alone or blended.
  const auto touches = [&](int y) {
    const LineSource line = lines_[static_cast<size_t>(y)];
    const int bottom = line.first + (line.next_weight > 0 ? 1 : 0);
    return line.first <= last_row && bottom >= first_row;
  };
  int first_line = -1, end_line = 0;
  for (int y = 0; y < height_; ++y) {
    if (!touches(y)) continue;
    if (first_line < 0) first_line = y;
    end_line = y + 1;
    ComposeLuma(y);
  }
  if (first_line < 0) return;
  for (int c = first_line / 2; c < (end_line + 1) / 2; ++c) ComposeChroma(c);
}

// The planes are views of this object's buffers, which the next Update overwrites; the recorder's
// converter copies them for that reason.
YuvPlanes YuvPicture::planes() const {
  return {width_, height_, y_, cb_, cr_, width_, chroma_width_};
}

}  // namespace kavo
