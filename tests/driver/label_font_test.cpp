#include "driver/label_font.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kavo {
namespace {

// The bitmap's rows 3 to 11 as pixels ('#' set), 16 a row.
std::string Art(const LabelBitmap& b) {
  std::string art;
  for (int r = 3; r < 12; ++r) {
    for (int x = 0; x < 16; ++x) art += (b[r * 2 + x / 8] & (0x80 >> (x % 8))) ? '#' : '.';
    art += '\n';
  }
  return art;
}

TEST(LabelFontTest, LabelsAreCentredOnTheRowsOfTheModulesNumbers) {
  struct Case {
    std::string_view name, text, art;
  };
  const Case cases[] = {
      {"three characters fill columns 1-14", "FM1",
       ".####.#..#..#...\n"
       ".#....####.##...\n"
       ".#....####..#...\n"
       ".###..#..#..#...\n"
       ".#....#..#..#...\n"
       ".#....#..#..#...\n"
       ".#....#..#.###..\n"
       "................\n"
       "................\n"},
      {"two sit in the middle", "BD",
       "...###..###.....\n"
       "...#..#.#..#....\n"
       "...#..#.#..#....\n"
       "...###..#..#....\n"
       "...#..#.#..#....\n"
       "...#..#.#..#....\n"
       "...###..###.....\n"
       "................\n"
       "................\n"},
      {"a descender takes the two rows below", "g",
       "................\n"
       "................\n"
       ".......###......\n"
       "......#..#......\n"
       "......#..#......\n"
       "......#..#......\n"
       ".......###......\n"
       ".........#......\n"
       ".......##.......\n"},
      {"a character without a glyph is a blank; a fourth is left out",
       "A\x01"
       "BC",
       "..##.......###..\n"
       ".#..#......#..#.\n"
       ".#..#......#..#.\n"
       ".####......###..\n"
       ".#..#......#..#.\n"
       ".#..#......#..#.\n"
       ".#..#......###..\n"
       "................\n"
       "................\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LabelBitmap b = DrawLabel(c.text);
    EXPECT_EQ(Art(b), c.art);
    for (int r : {0, 1, 2, 12, 13}) EXPECT_EQ(b[r * 2] | b[r * 2 + 1], 0) << "row " << r;
  }
  EXPECT_EQ(DrawLabel(""), LabelBitmap{});
}

}  // namespace
}  // namespace kavo
