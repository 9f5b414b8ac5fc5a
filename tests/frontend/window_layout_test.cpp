#include "frontend/sdl/window.h"

#include <gtest/gtest.h>

#include <array>

namespace kavo {
namespace {

TEST(WindowLayoutTest, PictureStaysCentredAtWholeZooms) {
  struct Case {
    int w, h;
    bool aspect;
    SDL_Rect rect;
  };
  const Case cases[] = {
      {1280, 800, false, {0, 0, 1280, 800}},
      {1300, 900, false, {10, 50, 1280, 800}},     // not yet 3x: 2x, centred
      {1920, 1080, false, {320, 140, 1280, 800}},  // 3x is too tall
      {1280, 960, true, {0, 0, 1280, 960}},
      {1920, 1080, true, {320, 60, 1280, 960}},
      {640, 400, false, {0, 0, 640, 400}},
      {320, 200, false, {0, 0, 320, 200}},  // below 1x: scaled down to fit
      {640, 400, true, {53, 0, 533, 400}},
  };
  for (const Case& c : cases) {
    const SDL_Rect& expected = c.rect;
    const SDL_Rect r = FitPicture(c.w, c.h, c.aspect);
    EXPECT_EQ(r.x, expected.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.y, expected.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.w, expected.w) << c.w << "x" << c.h;
    EXPECT_EQ(r.h, expected.h) << c.w << "x" << c.h;
  }
}

TEST(WindowLayoutTest, FullScreenFillsTheScreenWithThePicturesAspect) {
  struct Case {
    int w, h;
    bool aspect;
    SDL_Rect rect;
  };
  const Case cases[] = {
      {1366, 768, false, {68, 0, 1229, 768}},    // 1.92x: zoomed sharp, then smoothly
      {1600, 1000, false, {0, 0, 1600, 1000}},   // 2.5x
      {2560, 1600, false, {0, 0, 2560, 1600}},   // 4x: whole pixels
      {1280, 1024, false, {0, 112, 1280, 800}},  // narrower than 16:10
      {1366, 768, true, {171, 0, 1024, 768}},   {1920, 1080, true, {240, 0, 1440, 1080}},
  };
  for (const Case& c : cases) {
    const SDL_Rect r = FillPicture(c.w, c.h, c.aspect);
    EXPECT_EQ((std::array{r.x, r.y, r.w, r.h}),
              (std::array{c.rect.x, c.rect.y, c.rect.w, c.rect.h}))
        << c.w << "x" << c.h << (c.aspect ? " aspect" : "");
  }
}

TEST(WindowLayoutTest, LargestZoomWhoseWindowAndFrameFitTheDesktop) {
  const WindowFrame frame{20, 1, 5, 1};  // a title bar and thin borders
  struct Case {
    int w, h;
    bool aspect;
    WindowFrame frame;
    int zoom;
  };
  const Case cases[] = {
      {1366, 768, false, frame, 1},  // 1280x800 is too tall
      {1600, 1000, false, frame, 2},
      {1920, 1200, false, {}, 3},     // exactly 3x without a frame
      {1920, 1200, false, frame, 2},  // with one, 3x no longer fits
      {1920, 1080, true, frame, 2},   // 1280x960
      {600, 300, false, frame, 1},    // nothing fits: the smallest
      {20000, 20000, false, frame, kMaxZoom},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LargestZoom(c.w, c.h, c.aspect, c.frame), c.zoom)
        << c.w << "x" << c.h << (c.aspect ? " aspect" : "");
  }
}

TEST(WindowTitleTest, SaysAPauseAndAMissingSound) {
  EXPECT_EQ(WindowTitle(false, false), "KAVO");
  EXPECT_EQ(WindowTitle(true, false), "KAVO - paused");
  EXPECT_EQ(WindowTitle(true, true), "KAVO - paused - no sound");
  EXPECT_EQ(WindowTitle(true, false, "KAVO \u2014 A.mid"), "KAVO \u2014 A.mid - paused");
}

TEST(WindowTitleTest, NamesTheFileAndARealTitle) {
  struct Case {
    std::string_view name;
    std::string_view file, title, text;
  };
  const Case cases[] = {
      {"nothing plays", "", "", "KAVO"},
      {"real title", "Beatles - Yesterday.mid", "Yesterday",
       "KAVO \u2014 Beatles - Yesterday.mid \u2014 Yesterday"},
      {"generic title", "Beatles - Yesterday.mid", "Tempo Track",
       "KAVO \u2014 Beatles - Yesterday.mid"},
      {"no title", "\u6771\u65b9\u7d05.mid", "", "KAVO \u2014 \u6771\u65b9\u7d05.mid"},
      {"a host name that is not UTF-8", "Caf\xe9.mid", "", "KAVO \u2014 Caf\\xE9.mid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowTitleText(c.file, c.title), c.text);
  }
}

}  // namespace
}  // namespace kavo
