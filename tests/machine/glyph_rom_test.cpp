#include "machine/glyph_rom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

bool Blank(std::span<const uint8_t> glyph) {
  return std::all_of(glyph.begin(), glyph.end(), [](uint8_t b) { return b == 0; });
}

int CountGlyphs(int first_row, int last_row) {
  int count = 0;
  for (int row = first_row; row <= last_row; ++row)
    for (int cell = 0x21; cell <= 0x7E; ++cell)
      count += !Blank(JisGlyph(uint16_t(row << 8 | cell)));
  return count;
}

TEST(GlyphRom, KnownGlyphsBeginWithTheirFirstLines) {
  struct Case {
    uint16_t jis;
    std::vector<uint8_t> first_lines;
  };
  const Case cases[] = {
      {0x2422, {0x02, 0x00, 0x02, 0x00, 0x02, 0x60, 0x1F, 0x80}},  // hiragana a
      {0x3021, {0x00, 0x00, 0x3F, 0xFF, 0x02, 0x20}},              // first kanji of level 1
  };
  for (const Case& c : cases) {
    const auto glyph = JisGlyph(c.jis);
    EXPECT_TRUE(std::equal(c.first_lines.begin(), c.first_lines.end(), glyph.begin()))
        << std::hex << c.jis;
  }
}

TEST(GlyphRom, CoversJisX0208AndNecsExtraRows) {
  EXPECT_EQ(CountGlyphs(0x21, 0x28), 523);   // non-kanji rows; 2121h is the ideographic space
  EXPECT_EQ(CountGlyphs(0x30, 0x4F), 2965);  // level 1
  EXPECT_EQ(CountGlyphs(0x50, 0x74), 3390);  // level 2
  EXPECT_EQ(CountGlyphs(0x29, 0x29), 94);    // half-width JIS X 0201 Roman
  EXPECT_EQ(CountGlyphs(0x2A, 0x2A), 63);    // half-width katakana
  EXPECT_EQ(CountGlyphs(0x2D, 0x2D), 83);    // NEC special characters
  EXPECT_EQ(CountGlyphs(0x2B, 0x2C) + CountGlyphs(0x2E, 0x2F) + CountGlyphs(0x75, 0x7E), 0);
}

TEST(GlyphRom, CodesWithoutGlyphAreBlank) {
  for (uint16_t jis : {0x0000, 0x2020, 0x2121, 0x217F, 0x2920, 0x297F, 0x2A60, 0x2B21, 0x2D3F,
                       0x2D57, 0x2D5E, 0x2D7D, 0x7E7E, 0x7F21, 0xFF41, 0xFFFF}) {
    EXPECT_TRUE(Blank(JisGlyph(jis))) << std::hex << jis;
  }
}

TEST(GlyphRom, HalfWidthRowsUseTheLeftHalfOnly) {
  for (int row = 0x29; row <= 0x2B; ++row) {
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      const auto glyph = JisGlyph(uint16_t(row << 8 | cell));
      for (int line = 0; line < 16; ++line) ASSERT_EQ(glyph[line * 2 + 1], 0) << row << cell;
    }
  }
}

TEST(GlyphRom, HalfWidthRowsHoldTheSingleByteGlyphs) {
  // Row 29h cell c is the character c, row 2Ah cell c - 80h the katakana c.
  auto same = [](uint16_t jis, uint8_t code) {
    const auto wide = JisGlyph(jis);
    const auto ank = AnkGlyph(code);
    for (int line = 0; line < 16; ++line)
      if (wide[line * 2] != ank[line]) return false;
    return true;
  };
  for (int c = 0x21; c <= 0x7E; ++c) EXPECT_TRUE(same(uint16_t(0x2900 | c), uint8_t(c))) << c;
  for (int c = 0xA1; c <= 0xDF; ++c) EXPECT_TRUE(same(uint16_t(0x2A00 | (c - 0x80)), uint8_t(c)));
}

TEST(GlyphRom, NecSpecialRowRepeatsTheRowTwoSymbols) {
  const std::pair<uint16_t, uint16_t> duplicates[] = {
      {0x2D70, 0x2262}, {0x2D71, 0x2261}, {0x2D72, 0x2269}, {0x2D75, 0x2265}, {0x2D76, 0x225D},
      {0x2D77, 0x225C}, {0x2D7A, 0x2268}, {0x2D7B, 0x2241}, {0x2D7C, 0x2240}};
  for (auto [nec, jis] : duplicates) {
    const auto a = JisGlyph(nec);
    const auto b = JisGlyph(jis);
    EXPECT_FALSE(Blank(a));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << std::hex << nec;
  }
  // The summation sign is none of them: its own glyph.
  const auto sum = JisGlyph(0x2D74);
  EXPECT_FALSE(Blank(sum));
  for (auto [nec, jis] : duplicates) {
    const auto other = JisGlyph(nec);
    EXPECT_FALSE(std::equal(sum.begin(), sum.end(), other.begin()));
  }
}

TEST(GlyphRom, SingleByteGlyphsCoverAsciiAndKatakanaOnly) {
  for (int code = 0; code < 256; ++code) {
    const bool covered = (code > 0x20 && code < 0x7F) || (code > 0xA0 && code < 0xE0);
    EXPECT_EQ(Blank(AnkGlyph(uint8_t(code))), !covered) << code;
  }
}

}  // namespace
}  // namespace kavo
