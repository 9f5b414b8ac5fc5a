#include "frontend/sdl/window.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kavo
