#include "frontend/video/progress_line.h"
#include "frontend/video/video_recorder.h"
#include "frontend/video/yuv_picture.h"
#include "machine/machine.h"
#include "machine/pixel_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

constexpr int kW = YuvPicture::kSourceWidth;
constexpr int kH = YuvPicture::kSourceHeight;

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b) { return PixelLayout::RgbaBytes().Pack(r, g, b); }

// The 16 colours of the display's 4-bit palette steps, and the text layer's 8 colours.
std::vector<uint32_t> Colours() {
  std::vector<uint32_t> colours;
  for (int i = 0; i < 16; ++i) {
    const auto c = [&](int bit, int level) { return static_cast<uint8_t>(i & bit ? level : 0); };
    colours.push_back(Rgba(c(2, 0xFF), c(4, 0xCC), c(1, 0x77 + 0x88 * ((i >> 3) & 1))));
  }
  return colours;
}

// Every source pixel a different neighbour: columns and rows cycle through the colours.
std::vector<uint32_t> Checkered() {
  const std::vector<uint32_t> colours = Colours();
  std::vector<uint32_t> picture(size_t{kW} * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) picture[size_t(y) * kW + x] = colours[(x + 3 * y) % 16];
  }
  return picture;
}

YuvPicture::Yuv YuvOf(uint32_t rgba) {
  constexpr PixelLayout kLayout = PixelLayout::RgbaBytes();
  return YuvPicture::ToYuv(static_cast<uint8_t>(rgba >> kLayout.red_shift),
                           static_cast<uint8_t>(rgba >> kLayout.green_shift),
                           static_cast<uint8_t>(rgba >> kLayout.blue_shift));
}

TEST(YuvPictureTest, Bt709LimitedRange) {
  struct Case {
    std::string_view name;
    std::array<uint8_t, 3> rgb;
    std::array<int, 3> yuv;
  };
  const Case cases[] = {
      {"black", {0, 0, 0}, {16, 128, 128}},  {"white", {255, 255, 255}, {235, 128, 128}},
      {"red", {255, 0, 0}, {63, 102, 240}},  {"green", {0, 255, 0}, {173, 42, 26}},
      {"blue", {0, 0, 255}, {32, 240, 118}}, {"grey", {0x77, 0x77, 0x77}, {118, 128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const YuvPicture::Yuv v = YuvPicture::ToYuv(c.rgb[0], c.rgb[1], c.rgb[2]);
    EXPECT_EQ((std::array<int, 3>{v.y, v.cb, v.cr}), c.yuv);
  }
}

// At an even zoom each chroma sample lies inside one source pixel: every pixel keeps its own
// colour exactly, whatever its neighbours are.
TEST(YuvPictureTest, EvenZoomKeepsEveryPixelsColour) {
  const std::vector<uint32_t> source = Checkered();
  for (int scale : {2, 4}) {
    SCOPED_TRACE(scale);
    YuvPicture picture(scale, false);
    picture.Update(0, source);
    const YuvPlanes p = picture.planes();
    ASSERT_EQ(p.width, kW * scale);
    ASSERT_EQ(p.height, kH * scale);
    int wrong = 0;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const YuvPicture::Yuv want = YuvOf(source[size_t(y / scale) * kW + x / scale]);
        const size_t c = size_t(y / 2) * p.chroma_stride + x / 2;
        wrong +=
            p.y[size_t(y) * p.y_stride + x] != want.y || p.cb[c] != want.cb || p.cr[c] != want.cr;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// At zoom 1 a chroma sample is the mean of its 2x2 pixels and reaches no further.
TEST(YuvPictureTest, OddZoomAveragesOnlyItsOwnBlock) {
  std::vector<uint32_t> source(size_t{kW} * kH, Rgba(0, 0, 0));
  source[size_t(11) * kW + 21] = Rgba(255, 0, 0);  // one red pixel in the block (20-21, 10-11)
  YuvPicture picture(1, false);
  picture.Update(0, source);
  const YuvPlanes p = picture.planes();
  const YuvPicture::Yuv black = YuvOf(Rgba(0, 0, 0)), red = YuvOf(Rgba(255, 0, 0));
  for (int cy = 0; cy < p.height / 2; ++cy) {
    for (int cx = 0; cx < p.width / 2; ++cx) {
      const int cr = p.cr[size_t(cy) * p.chroma_stride + cx];
      if (cx == 10 && cy == 5) {
        EXPECT_EQ(cr, (3 * black.cr + red.cr + 2) / 4);
      } else {
        ASSERT_EQ(cr, black.cr) << cx << "," << cy;
      }
    }
  }
}

// 400 lines shown as 480: each output line is one source line, or the two it straddles
// weighed by their shares, and every source line covers 1.2 output lines in all.
TEST(YuvPictureTest, AspectStretchesLinesByArea) {
  std::vector<uint32_t> source(size_t{kW} * kH);
  for (int y = 0; y < kH; ++y) {
    const auto level = static_cast<uint8_t>(y % 2 ? 255 : 0);
    std::fill_n(source.begin() + ptrdiff_t(y) * kW, kW, Rgba(level, level, level));
  }
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    YuvPicture picture(scale, true);
    picture.Update(0, source);
    const YuvPlanes p = picture.planes();
    ASSERT_EQ(p.height, YuvPicture::kAspectHeight * scale);
    const double dark = YuvOf(Rgba(0, 0, 0)).y, light = YuvOf(Rgba(255, 255, 255)).y;
    double light_lines = 0;
    for (int y = 0; y < p.height; ++y) {
      const double share = (p.y[size_t(y) * p.y_stride] - dark) / (light - dark);
      light_lines += share;
      EXPECT_EQ(p.y[size_t(y) * p.y_stride + p.width - 1], p.y[size_t(y) * p.y_stride]);
    }
    // Half the source lines are light: half the output area, within rounding.
    EXPECT_NEAR(light_lines, p.height / 2.0, p.height / 200.0);
    EXPECT_EQ(p.y[0], dark);
    EXPECT_EQ(p.y[size_t(p.height - 1) * p.y_stride], light);
  }
}

TEST(YuvPictureTest, UpdateChangesOnlyTheRowsGiven) {
  const std::vector<uint32_t> source = Checkered();
  YuvPicture picture(2, false);
  picture.Update(0, source);
  const YuvPlanes before = picture.planes();
  const std::vector<uint8_t> y(before.y.begin(), before.y.end());
  const std::vector<uint32_t> white(size_t{kW} * 2, Rgba(255, 255, 255));
  picture.Update(100, white);
  const YuvPlanes after = picture.planes();
  for (int line = 0; line < after.height; ++line) {
    const bool changed = line / 2 == 100 || line / 2 == 101;
    const size_t at = size_t(line) * after.y_stride;
    if (changed) {
      EXPECT_EQ(after.y[at], 235) << line;
    } else {
      ASSERT_EQ(after.y[at], y[at]) << line;
    }
  }
}

TEST(VideoRecorderTest, PictureNumbersOfTimes) {
  constexpr uint64_t kP = Machine::kVsyncPeriodNs;
  struct Case {
    std::string_view name;
    uint64_t time_ns;
    int num, den;
    int64_t first;
  };
  const Case cases[] = {
      {"start", 0, int(kP), 1'000'000'000, 0},
      {"a retrace", kP, int(kP), 1'000'000'000, 1},
      {"just after it", kP + 1, int(kP), 1'000'000'000, 2},
      {"10 s native", 10'000'000'000, int(kP), 1'000'000'000, 565},
      {"10 s at 60", 10'000'000'000, 1, 60, 600},
      {"retrace 30 at 60", 30 * kP, 1, 60, 32},
      {"a day at 60", 86'400'000'000'000, 1, 60, 5'184'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VideoRecorder::FirstPictureAt(c.time_ns, c.num, c.den), c.first);
  }
}

TEST(ProgressLineTest, SaysSongTimeShareSpeedAndTimeLeft) {
  constexpr uint64_t kS = 1'000'000'000;
  struct Case {
    std::string_view name;
    VideoProgress progress;
    std::string_view line;
  };
  const Case cases[] = {
      {"known length",
       {"SONG.MID", 62 * kS + kS / 2, 180 * kS, 5.0},
       "SONG.MID  1:02.5 of 3:00   34%  12.5x real time  0:09 left"},
      {"until the music is over",
       {"SONG.MID", 30 * kS, std::nullopt, 3.0},
       "SONG.MID  0:30.0  10.0x real time"},
      {"nothing playing yet", {"", 0, 10 * kS, 0.0}, "-  0:00.0 of 0:10    0%  0.0x real time"},
      {"a long and strange name",
       {"a-very-long-file-name-of-a-song\x1b[2J.mid", 0, std::nullopt, 1.0},
       "a-very-long-file-name-of-a-song...  0:00.0  0.0x real time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgressLine(c.progress), c.line);
  }
}

}  // namespace
}  // namespace kavo
