/*
 * Resamples the picture across and then down, from tables that SetSize builds with Taps; SetSize
 * must therefore come before Draw. For each output row Draw asks ScaledRow for the one or two
 * source rows it blends, and ScaledRow keeps the last two it stretched, so neighbouring output
 * rows reuse them. OutputRows tells from reach_ which output rows a change in the source touches,
 * so a caller can redraw those alone.
 */
#include "frontend/sdl/picture_scaler.h"

#include <algorithm>
#include <cstring>

namespace kavo {
namespace {

// a and b mixed, b weighing weight/256, each 8-bit component on its own: two components in one
// 32-bit product, whose 16-bit lanes never carry into each other (255 × 256 < 65536).
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight) {
  // The weights add up to 256, so mixing equal components gives them back unchanged. Components 16
  // and 32 at weight 64 give (16 × 192 + 32 × 64) / 256 = 20.
  const uint32_t keep = 256 - weight;
  const uint32_t even =
      (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
  // Shifted down before the product, these components end up in the high byte of each lane,
  // already in place: masking is enough.
  const uint32_t odd =
      (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
  return even | odd;
}

}  // namespace

std::vector<PictureScaler::Tap> PictureScaler::Taps(int source, int output) {
  std::vector<Tap> taps(static_cast<size_t>(output));
  const int zoom = std::max(1, (output + source - 1) / source);
  const int64_t sharp = int64_t{source} * zoom;  // the whole zoom scaled down from
  for (int o = 0; o < output; ++o) {
    Tap& tap = taps[size_t(o)];
    if (sharp == output) {
      tap.a = tap.b = static_cast<uint16_t>(o / zoom);
      continue;
    }
    // The centre of output pixel o on the sharp picture, in 256ths of its pixels.
    int64_t at = ((2 * int64_t{o} + 1) * sharp * 256) / (2 * int64_t{output}) - 128;
    at = std::clamp<int64_t>(at, 0, (sharp - 1) * 256);
    const int64_t left = at / 256;
    const int64_t right = std::min(left + 1, sharp - 1);
    tap.a = static_cast<uint16_t>(left / zoom);
    tap.b = static_cast<uint16_t>(right / zoom);
    // Weight 0 marks a plain copy. For 640 to 960, zoom is 2 and sharp 1280: output 0 falls
    // between sharp pixels 0 and 1, both source 0, so weight 0; output 1 has at = 384, between
    // sharp pixels 1 and 2, so sources 0 and 1 at weight 128.
    tap.weight = tap.a == tap.b ? 0 : static_cast<uint16_t>(at % 256);
  }
  return taps;
}

void PictureScaler::SetSize(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  // DrawSurface calls this at each draw; the tables are rebuilt only for a new size.
  if (width == this->width() && height == this->height()) return;
  columns_ = Taps(kSourceWidth, width);
  rows_ = Taps(kSourceHeight, height);
  zoom_x_ = width / kSourceWidth;
  whole_columns_ = zoom_x_ >= 1 && width == kSourceWidth * zoom_x_;
  // An empty range that any row narrows by min and max. When shrinking, a source row that no
  // output row samples keeps it.
  std::fill(reach_.begin(), reach_.end(), Rows{height, 0});
  for (int y = 0; y < height; ++y) {
    const Tap& tap = rows_[size_t(y)];
    for (const int s : {int(tap.a), tap.weight != 0 ? int(tap.b) : int(tap.a)}) {
      reach_[size_t(s)].first = std::min(reach_[size_t(s)].first, y);
      reach_[size_t(s)].end = std::max(reach_[size_t(s)].end, y + 1);
    }
  }
  for (auto& row : scaled_) row.assign(size_t(width), 0);
  // The buffers were just cleared, so they hold no source row any more.
  scaled_row_[0] = scaled_row_[1] = -1;
}

PictureScaler::Rows PictureScaler::OutputRows(int first, int end) const {
  first = std::clamp(first, 0, kSourceHeight);
  end = std::clamp(end, first, kSourceHeight);
  Rows rows{height(), 0};
  // At twice the height, source rows [10, 12) reach [20, 22) and [22, 24), together [20, 24).
  for (int s = first; s < end; ++s) {
    rows.first = std::min(rows.first, reach_[size_t(s)].first);
    rows.end = std::max(rows.end, reach_[size_t(s)].end);
  }
  if (rows.first >= rows.end) return {0, 0};
  return rows;
}

const uint32_t* PictureScaler::ScaledRow(std::span<const uint32_t> frame, int y) {
  for (int k = 0; k < 2; ++k) {
    if (scaled_row_[k] == y) return scaled_[k].data();
  }
  // The slots take turns. As Draw goes down the picture, the row replaced for the lower tap is not
  // the one its upper pointer still uses.
  const int k = scaled_next_;
  scaled_next_ ^= 1;
  scaled_row_[k] = y;
  uint32_t* out = scaled_[k].data();
  const uint32_t* in = frame.data() + size_t(y) * kSourceWidth;
  if (whole_columns_ && zoom_x_ == 2) {
    // The common zoom: each pixel twice, as one 64-bit store.
    for (int x = 0; x < kSourceWidth; ++x) {
      const uint64_t pair = uint64_t{in[x]} * 0x1'0000'0001u;
      std::memcpy(out + 2 * x, &pair, 8);
    }
  } else if (whole_columns_) {
    for (size_t x = 0; x < columns_.size(); ++x) out[x] = in[columns_[x].a];
  } else {
    for (size_t x = 0; x < columns_.size(); ++x) {
      const Tap& tap = columns_[x];
      out[x] = tap.weight == 0 ? in[tap.a] : Mix(in[tap.a], in[tap.b], tap.weight);
    }
  }
  return out;
}

void PictureScaler::Draw(std::span<const uint32_t> frame, uint8_t* out, size_t pitch_bytes,
                         int first, int end) {
  first = std::clamp(first, 0, height());
  end = std::clamp(end, first, height());
  scaled_row_[0] = scaled_row_[1] = -1;  // the frame may have changed since the last call
  const size_t row_bytes = columns_.size() * sizeof(uint32_t);
  for (int y = first; y < end; ++y) {
    const Tap& tap = rows_[size_t(y)];
    uint8_t* line = out + size_t(y) * pitch_bytes;
    if (tap.weight == 0) {
      std::memcpy(line, ScaledRow(frame, tap.a), row_bytes);
      continue;
    }
    const uint32_t* upper = ScaledRow(frame, tap.a);
    const uint32_t* lower = ScaledRow(frame, tap.b);
    // Written as whole 32-bit pixels, so out and the pitch must keep rows aligned to 4 bytes.
    auto* pixels = reinterpret_cast<uint32_t*>(line);
    for (size_t x = 0; x < columns_.size(); ++x) pixels[x] = Mix(upper[x], lower[x], tap.weight);
  }
}

}  // namespace kavo
