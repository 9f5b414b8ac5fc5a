#include "frontend/sdl/picture_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

constexpr int kW = PictureScaler::kSourceWidth;
constexpr int kH = PictureScaler::kSourceHeight;

// A frame whose every pixel differs from its neighbours in each component.
std::vector<uint32_t> Pattern() {
  std::vector<uint32_t> frame(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      frame[size_t(y) * kW + x] = 0xFF000000u | uint32_t((x * 37 + y * 11) & 0xFF) << 16 |
                                  uint32_t((x * 5 + y * 71) & 0xFF) << 8 |
                                  uint32_t((x * 13 ^ y * 29) & 0xFF);
    }
  }
  return frame;
}

struct Picture {
  int width, height;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

Picture Draw(PictureScaler& scaler, const std::vector<uint32_t>& frame, int width, int height) {
  scaler.SetSize(width, height);
  Picture out{width, height, std::vector<uint32_t>(size_t(width) * height, 0xDEADBEEF)};
  scaler.Draw(frame, reinterpret_cast<uint8_t*>(out.pixels.data()), size_t(width) * 4, 0, height);
  return out;
}

struct Size {
  std::string_view name;
  int width, height;
};
// The window's sizes: whole zooms, aspect correction, full screen and below one zoom.
constexpr Size kSizes[] = {
    {"1x", 640, 400},
    {"2x", 1280, 800},
    {"3x", 1920, 1200},
    {"2x aspect", 1280, 960},
    {"1x aspect", 640, 480},
    {"full 1366x768", 1229, 768},
    {"full 3840x2160", 3456, 2160},
    {"below 1x", 320, 200},
    {"one pixel", 1, 1},
};

TEST(PictureScalerTest, WholeZoomsRepeatEachPixel) {
  const std::vector<uint32_t> frame = Pattern();
  PictureScaler scaler;
  for (const int zoom : {1, 2, 3, 5}) {
    SCOPED_TRACE(zoom);
    const Picture out = Draw(scaler, frame, kW * zoom, kH * zoom);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        ASSERT_EQ(out.at(x, y), frame[size_t(y / zoom) * kW + x / zoom]) << x << "," << y;
      }
    }
  }
}

// Aspect correction, 400 rows to 480: sharp to 800 rows, then smooth. Output row 2's centre
// lies 170/256 of the way from sharp row 3 (source row 1) to sharp row 4 (source row 2); rows 0
// and 1 take one source row each.
TEST(PictureScalerTest, SmoothRowsMixEachComponentByItsWeight) {
  std::vector<uint32_t> frame(size_t(kW) * kH, 0);
  for (int x = 0; x < kW; ++x) {
    frame[size_t(0) * kW + x] = 0x00102030;
    frame[size_t(1) * kW + x] = 0x00C81E64;
  }
  PictureScaler scaler;
  const Picture out = Draw(scaler, frame, kW, 480);
  EXPECT_EQ(out.at(7, 0), 0x00102030u);
  EXPECT_EQ(out.at(7, 1), 0x00C81E64u);
  // 200 × 86 / 256 = 67, 30 × 86 / 256 = 10, 100 × 86 / 256 = 33
  EXPECT_EQ(out.at(7, 2), 0x00430A21u);
  EXPECT_EQ(out.at(7, 479), 0u);
}

TEST(PictureScalerTest, EverySizeFillsItsPictureAndKeepsAUniformColour) {
  const std::vector<uint32_t> frame(size_t(kW) * kH, 0xFF336699);
  PictureScaler scaler;
  for (const Size& size : kSizes) {
    SCOPED_TRACE(size.name);
    const Picture out = Draw(scaler, frame, size.width, size.height);
    size_t other = 0;
    for (const uint32_t pixel : out.pixels) other += pixel != 0xFF336699;
    EXPECT_EQ(other, 0u);
  }
}

// What a changed source row can alter is inside the output rows it is said to reach (none, for
// some rows of a picture scaled down), and drawing only those rows gives the picture drawn whole.
TEST(PictureScalerTest, ChangedRowsReachOnlyTheirOutputRows) {
  PictureScaler scaler;
  for (const Size& size : kSizes) {
    SCOPED_TRACE(size.name);
    std::vector<uint32_t> frame = Pattern();
    Picture drawn = Draw(scaler, frame, size.width, size.height);
    for (const int row : {0, 1, 137, 200, 398, 399}) {
      SCOPED_TRACE(row);
      for (int x = 0; x < kW; ++x) frame[size_t(row) * kW + x] ^= 0x00FFFFFF;
      const PictureScaler::Rows reach = scaler.OutputRows(row, row + 1);
      scaler.Draw(frame, reinterpret_cast<uint8_t*>(drawn.pixels.data()), size_t(size.width) * 4,
                  reach.first, reach.end);
      const Picture whole = Draw(scaler, frame, size.width, size.height);
      ASSERT_EQ(drawn.pixels, whole.pixels);
    }
  }
}

}  // namespace
}  // namespace kavo
