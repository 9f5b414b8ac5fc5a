#include "machine/glyph_rom.h"
#include "pc98/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <span>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

struct SingleByteFont {
  std::string_view name;
  const uint8_t* data;
  int rows;
  int glyphs;
  std::span<const uint8_t> Glyph(int code) const {
    const int index = code < 0xA0 ? code - 0x20 : code - 0x40;
    return {data + size_t(index) * rows, size_t(rows)};
  }
  bool Covers(int code) const {
    return code >= 0x20 && code - (code < 0xA0 ? 0x20 : 0x40) < glyphs;
  }
};

const SingleByteFont kFonts[] = {
    {"Font8x8", Font8x8, 8, kFont8x8Glyphs},
    {"Font8x12", Font8x12, 12, kFont8x12Glyphs},
    {"Font8x16", Font8x16, 16, kFont8x16Glyphs},
};

bool Blank(std::span<const uint8_t> glyph) {
  return std::all_of(glyph.begin(), glyph.end(), [](uint8_t b) { return b == 0; });
}

bool SubsetOf(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] & ~b[i]) != 0) return false;
  return true;
}

int LastInkedRow(std::span<const uint8_t> glyph) {
  for (int r = int(glyph.size()) - 1; r >= 0; --r)
    if (glyph[r]) return r;
  return -1;
}

TEST(FontTables, BlankExactlyWhereNothingIsDrawn) {
  for (const SingleByteFont& font : kFonts) {
    for (int code = 0x20; code <= 0xFF; ++code) {
      if (!font.Covers(code) || (code >= 0x80 && code < 0xA0)) continue;
      const bool blank = code == 0x20 || code == 0xA0 || (code == 0x7F && font.rows != 12);
      EXPECT_EQ(Blank(font.Glyph(code)), blank) << font.name << " " << std::hex << code;
    }
  }
}

TEST(FontTables, CapitalsAndDigitsShareOneBaseline) {
  for (const SingleByteFont& font : kFonts) {
    const int baseline = LastInkedRow(font.Glyph('H'));
    for (std::string_view set : {"ABCDEFGHIKLMNOPRSTUVWXYZ", "0123456789", "acemnorsuvwxz"})
      for (char c : set) EXPECT_EQ(LastInkedRow(font.Glyph(c)), baseline) << font.name << " " << c;
    for (char c : std::string_view("gjpqy")) EXPECT_GT(LastInkedRow(font.Glyph(c)), baseline);
    EXPECT_LT(baseline, font.rows - 1) << font.name << ": no room for descenders";
  }
}

TEST(FontTables, YenSignStandsAtBackslash) {
  // A yen sign is mirror-symmetric (give or take a one-pixel offset); a backslash is not.
  auto mirrored = [](uint8_t row) {
    uint8_t out = 0;
    for (int x = 0; x < 8; ++x) out |= uint8_t((row >> x & 1) << (7 - x));
    return out;
  };
  for (const SingleByteFont& font : kFonts) {
    const auto yen = font.Glyph(0x5C);
    bool symmetric = false;
    for (int shift = -1; shift <= 1 && !symmetric; ++shift) {
      symmetric = std::all_of(yen.begin(), yen.end(), [&](uint8_t row) {
        const int m = mirrored(row);
        return uint8_t(shift >= 0 ? m >> shift : m << -shift) == row;
      });
    }
    EXPECT_TRUE(symmetric) << font.name;
    EXPECT_FALSE(Blank(yen)) << font.name;
  }
}

TEST(FontTables, SegmentDigitsLightSubsetsOfTheEight) {
  const SingleByteFont& font = kFonts[1];
  auto digit = [&](int d) { return font.Glyph(0xE0 + d); };
  for (int d = 0; d <= 9; ++d) {
    EXPECT_FALSE(Blank(digit(d))) << d;
    EXPECT_TRUE(SubsetOf(digit(d), digit(8))) << d;
    for (int e = 0; e < d; ++e)
      EXPECT_FALSE(std::equal(digit(d).begin(), digit(d).end(), digit(e).begin())) << d << e;
  }
  // The segments a seven-segment digit shares with another.
  const std::pair<int, int> contained[] = {{1, 7}, {7, 3}, {3, 9}, {1, 4}, {4, 9},
                                           {5, 6}, {5, 9}, {1, 0}, {7, 0}};
  for (auto [small, large] : contained)
    EXPECT_TRUE(SubsetOf(digit(small), digit(large))) << small << " in " << large;
  const std::pair<int, int> apart[] = {{2, 3}, {2, 5}, {0, 6}, {6, 9}, {4, 7}};
  for (auto [a, b] : apart) EXPECT_FALSE(SubsetOf(digit(a), digit(b))) << a << " in " << b;
}

TEST(FontTables, SegmentColonSignsAndSeparator) {
  const SingleByteFont& font = kFonts[1];
  const auto colon = font.Glyph(0xEA);
  EXPECT_FALSE(Blank(colon));
  const auto sharp = font.Glyph(0xEB);
  const auto flat = font.Glyph(0xEC);
  EXPECT_FALSE(Blank(sharp));
  EXPECT_FALSE(Blank(flat));
  EXPECT_FALSE(std::equal(sharp.begin(), sharp.end(), flat.begin()));
  // 7Fh: two vertical lines through the whole cell, so stacked rows join.
  const auto bar = font.Glyph(0x7F);
  for (uint8_t row : bar) {
    EXPECT_EQ(row, bar[0]);
    EXPECT_EQ(std::popcount(row), 2);
  }
}

TEST(FontTables, OwnKanaFontHoldsLettersAndKana) {
  auto entry = [](int index) {
    return std::span<const uint8_t>(OwnKanaFont + size_t(index) * 32, 32);
  };
  int letters = 0;
  for (int cell = 0x40; cell <= 0x7A; ++cell) {
    const bool letter = (cell >= 0x41 && cell <= 0x5A) || cell >= 0x61;
    letters += letter;
    EXPECT_EQ(Blank(entry(cell - 0x40)), !letter) << std::hex << 0x2300 + cell;
  }
  EXPECT_EQ(letters, 52);
  int kana = 0;
  for (int index = 0; index < kOwnKanaKana; ++index) {
    const int row = 0x24 + index / 0x60;
    const int cell = 0x20 + index % 0x60;
    const bool held = row == 0x24 ? cell >= 0x21 && cell <= 0x73 : cell >= 0x21 && cell <= 0x76;
    kana += held;
    EXPECT_EQ(Blank(entry(kOwnKanaLetters + index)), !held) << std::hex << row << cell;
  }
  EXPECT_EQ(kana, 169);
}

// The OwnKanaFont entry of a JIS code that the table holds (2341h-237Ah, 2421h-2576h).
std::span<const uint8_t, 32> OwnGlyph(uint16_t jis) {
  const int row = jis >> 8, cell = jis & 0xFF;
  const int index = row == 0x23 ? cell - 0x40 : kOwnKanaLetters + (row - 0x24) * 0x60 + cell - 0x20;
  return std::span<const uint8_t, 32>(OwnKanaFont + size_t(index) * 32, 32);
}

uint16_t GlyphRow(std::span<const uint8_t, 32> glyph, int r) {
  return uint16_t(glyph[r * 2] << 8 | glyph[r * 2 + 1]);
}

// The codes of the letters and kana that OwnKanaFont draws.
std::vector<uint16_t> OwnCodes() {
  std::vector<uint16_t> codes;
  for (int cell = 0x41; cell <= 0x7A; ++cell)
    if ((cell >= 0x41 && cell <= 0x5A) || cell >= 0x61) codes.push_back(uint16_t(0x2300 + cell));
  for (int cell = 0x21; cell <= 0x73; ++cell) codes.push_back(uint16_t(0x2400 + cell));
  for (int cell = 0x21; cell <= 0x76; ++cell) codes.push_back(uint16_t(0x2500 + cell));
  return codes;
}

TEST(FontTables, OwnKanaFontHasAFaceOfItsOwn) {
  // Option M is only visible when every one of its glyphs differs from the ROM's.
  for (uint16_t code : OwnCodes()) {
    const auto own = OwnGlyph(code);
    const auto rom = JisGlyph(code);
    EXPECT_FALSE(std::equal(own.begin(), own.end(), rom.begin())) << std::hex << code;
  }
}

TEST(FontTables, OwnKanaFontIsStoredWithOnePixelStrokes) {
  // Vertical and steep strokes one pixel wide make most runs of ink in a row one pixel long;
  // a table taken from a bold face or stored emboldened has few such runs or none.
  int runs = 0, single = 0;
  for (uint16_t code : OwnCodes()) {
    for (int r = 0; r < 16; ++r) {
      const uint32_t row = GlyphRow(OwnGlyph(code), r);
      const uint32_t starts = row & ~(row >> 1);  // ink whose left neighbour is clear
      const uint32_t ends = row & ~(row << 1);    // ink whose right neighbour is clear
      runs += std::popcount(starts);
      single += std::popcount(starts & ends);
    }
  }
  EXPECT_GT(single * 10, runs * 7) << single << " of " << runs << " runs are one pixel long";
}

TEST(FontTables, OwnVoicedMarksKeepTwoStrokesWhenEmboldened) {
  // What a voiced kana adds to its plain kana (the code before it), emboldened as drawn: its two
  // strokes must stay apart in some row, or the mark shows as one block.
  std::vector<uint16_t> plain;
  for (int base : {0x2400, 0x2500}) {
    for (int cell : {0x2B, 0x2D, 0x2F, 0x31, 0x33, 0x35, 0x37, 0x39, 0x3B, 0x3D,
                     0x3F, 0x41, 0x44, 0x46, 0x48, 0x4F, 0x52, 0x55, 0x58, 0x5B})
      plain.push_back(uint16_t(base + cell));
  }
  for (uint16_t code : plain) {
    bool apart = false;
    for (int r = 0; r < 16; ++r) {
      const uint16_t mark = GlyphRow(OwnGlyph(code + 1), r) & ~GlyphRow(OwnGlyph(code), r);
      const uint16_t bold = uint16_t(mark | mark << 1);
      apart |= std::popcount(uint16_t(bold & ~(bold >> 1))) >= 2;
    }
    EXPECT_TRUE(apart) << std::hex << code + 1;
  }
}

TEST(FontTables, LogoSpellsFourLetters) {
  // The inked columns fall into four runs, one per letter of the name.
  int runs = 0;
  bool inked_before = false;
  for (int x = 0; x < kLogoWidthBytes * 8; ++x) {
    bool inked = false;
    for (int y = 0; y < kLogoRows; ++y)
      inked |= (LogoBitmap[y * kLogoWidthBytes + x / 8] >> (7 - x % 8) & 1) != 0;
    runs += inked && !inked_before;
    inked_before = inked;
  }
  EXPECT_EQ(runs, 4);
  EXPECT_NE(LogoBitmap[0] | LogoBitmap[(kLogoRows - 1) * kLogoWidthBytes], 0);
}

}  // namespace
}  // namespace kavo
