#include "pc98/text.h"

#include "machine/glyph_rom.h"
#include "pc98/fonts.h"
#include "pc98/primitives.h"
#include "pc98_fixture.h"
#include "shell/app_state.h"

namespace kavo {
namespace {

using Rows = std::vector<uint8_t>;

Rows FontRows(const uint8_t* font, int rows, int index) {
  return Rows(font + index * rows, font + index * rows + rows);
}
// Left (half 0) or right (half 1) bytes of a 16×16 glyph, each row ORed with itself shifted
// left by one when bold.
Rows Half(std::span<const uint8_t> glyph, int half, bool bold) {
  Rows out;
  for (int r = 0; r < 16; ++r) {
    uint16_t row = uint16_t((glyph[r * 2] << 8) | glyph[r * 2 + 1]);
    if (bold) row = uint16_t(row | (row << 1));
    out.push_back(half == 0 ? uint8_t(row >> 8) : uint8_t(row));
  }
  return out;
}
Rows Inverted(Rows rows) {
  for (uint8_t& b : rows) b = uint8_t(~b);
  return rows;
}

using TextTest = Pc98Test;

TEST_F(TextTest, SingleByteAtPositionZero) {
  SetPlane(0, 1, 0x77);  // the next column is only written by the next character
  DrawText16(0, Str("A"), 1);
  EXPECT_EQ(Column(0, 0, 16), FontRows(Font8x16, 16, 'A' - 0x20));
  EXPECT_EQ(Column(0, 1, 16)[0], 0x77);
  EXPECT_EQ(Column(1, 0, 16), Rows(16, 0));
  EXPECT_EQ(Plane(0, 80 * 16), 0);

  DrawText16(0, Str("AB"), 1);
  EXPECT_EQ(Column(0, 1, 16), FontRows(Font8x16, 16, 'B' - 0x20));
}

TEST_F(TextTest, DoubleByteFromTheCgRomIsBoldAndTwoColumns) {
  // 82h A0h is the hiragana a, JIS 2422h; the next character lands two columns on.
  DrawText16(VramPosition(16, 4),
             Str("\x82\xA0"
                 "A"),
             2);
  const auto glyph = JisGlyph(0x2422);
  EXPECT_EQ(Column(1, VramPosition(16, 4), 16), Half(glyph, 0, true));
  EXPECT_EQ(Column(1, VramPosition(16, 5), 16), Half(glyph, 1, true));
  EXPECT_EQ(Column(1, VramPosition(16, 6), 16), FontRows(Font8x16, 16, 'A' - 0x20));
  EXPECT_EQ(Column(0, VramPosition(16, 4), 16), Rows(16, 0));
  EXPECT_FALSE(machine.display().cg_dot_access());  // left in code access
}

TEST_F(TextTest, EmboldeningSpreadsEachPixelLeftAcrossTheHalves) {
  // JIS 3021h: lines 00 00 / 3F FF / 02 20 / ...; the right byte's leftmost pixel of 0220h
  // spreads into the left byte.
  DrawGlyph16(0, 0x3021, 1);
  EXPECT_EQ(Column(0, 0, 3), (Rows{0x00, 0x7F, 0x06}));
  EXPECT_EQ(Column(0, 1, 3), (Rows{0x00, 0xFF, 0x60}));
  EXPECT_EQ(Column(0, 0, 16), Half(JisGlyph(0x3021), 0, true));
}

TEST_F(TextTest, OwnKanaFontReplacesLettersAndKana) {
  DrawText16Own(0, Str("\x82\xA0"), 1);  // kana table entry 2
  const std::span<const uint8_t> own(OwnKanaFont + (kOwnKanaLetters + 2) * 32, 32);
  EXPECT_EQ(Column(0, 0, 16), Half(own, 0, true));
  EXPECT_EQ(Column(0, 1, 16), Half(own, 1, true));

  struct Case {
    std::string_view name;
    GlyphCode code;
    int ownIndex;  // -1: from the CG ROM
  };
  const Case cases[] = {
      {"full-width A", 0x2341, 1},         {"full-width z", 0x237A, 58},
      {"katakana a", 0x2522, 59 + 96 + 2}, {"undefined 237Bh", 0x237B, -1},
      {"full-width digit 0", 0x2330, -1},  {"kanji", 0x3021, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawGlyph16Own(VramPosition(100, 0), c.code, 1);
    const std::span<const uint8_t> source =
        c.ownIndex >= 0 ? std::span<const uint8_t>(OwnKanaFont + c.ownIndex * 32, 32)
                        : std::span<const uint8_t>(JisGlyph(c.code));
    EXPECT_EQ(Column(0, VramPosition(100, 0), 16), Half(source, 0, true));
    EXPECT_EQ(Column(0, VramPosition(100, 1), 16), Half(source, 1, true));
  }
}

TEST_F(TextTest, LargeTextTakesKanaFromTheOwnFontWithOptionM) {
  ASSERT_EQ(AllocateCoreBlocks(), 0);
  const std::span<const uint8_t> own(OwnKanaFont + (kOwnKanaLetters + 2) * 32, 32);
  App().optionFlags = 0x0F;  // every option but M
  DrawLargeText(0, Str("\x82\xA0"), 1);
  EXPECT_EQ(Column(0, 0, 16), Half(JisGlyph(0x2422), 0, true));
  App().optionFlags = 0x10;
  DrawLargeText(0, Str("\x82\xA0"), 1);
  EXPECT_EQ(Column(0, 0, 16), Half(own, 0, true));
  EXPECT_EQ(Column(0, 1, 16), Half(own, 1, true));
}

TEST_F(TextTest, InvalidPairAndHalfWidthCharactersTakeOneColumn) {
  SetPlane(0, 2, 0x77);
  // 81h 7Fh is no pair: two single-byte glyphs (81h shows the 8×16 font's A1h glyph).
  DrawText16(0, Str("\x81\x7F"), 1);
  EXPECT_EQ(Column(0, 0, 16), FontRows(Font8x16, 16, 0x81 - 0x20));
  EXPECT_EQ(Column(0, 1, 16), FontRows(Font8x16, 16, 0x7F - 0x20));
  EXPECT_EQ(Plane(0, 2), 0x77);

  // 85h 60h is JIS 2941h, NEC's half-width A: left column only, then "B" at the next one.
  const uint16_t at = VramPosition(40, 0);
  SetPlane(0, at + 1, 0x77);
  DrawText16(at, Str("\x85\x60"), 1);
  EXPECT_EQ(Column(0, at, 16), Half(JisGlyph(0x2941), 0, true));
  EXPECT_EQ(Plane(0, at + 1), 0x77);
  DrawText16(at,
             Str("\x85\x60"
                 "B"),
             1);
  EXPECT_EQ(Column(0, at + 1, 16), FontRows(Font8x16, 16, 'B' - 0x20));

  // A lead byte before the terminating NUL is a single byte.
  DrawText16(VramPosition(80, 0), Str("\x88"), 1);
  EXPECT_EQ(Column(0, VramPosition(80, 0), 16), FontRows(Font8x16, 16, 0x88 - 0x20));
}

TEST_F(TextTest, InverseColourSetsTheCellBackground) {
  FillPlanes(0x00);
  SetPlane(1, 0, 0x5A);
  DrawText16(0, Str("A"), 0x81);
  EXPECT_EQ(Column(0, 0, 16), Inverted(FontRows(Font8x16, 16, 'A' - 0x20)));
  EXPECT_EQ(Column(0, 1, 16), Rows(16, 0));  // single-byte: only the left column
  EXPECT_EQ(Plane(1, 0), 0x5A);              // plane R not selected

  DrawGlyph8(VramPosition(50, 0), 'Q', 0x88);
  EXPECT_EQ(Column(3, VramPosition(50, 0), 8), Inverted(FontRows(Font8x8, 8, 'Q' - 0x20)));
}

TEST_F(TextTest, ColourSelectsPlanesAndOverwritesThem) {
  FillPlanes(0xFF);
  DrawText16(0, Str("A"), 13);  // planes B, G, I; R keeps what was there
  const Rows a = FontRows(Font8x16, 16, 'A' - 0x20);
  EXPECT_EQ(Column(0, 0, 16), a);
  EXPECT_EQ(Column(1, 0, 16), Rows(16, 0xFF));
  EXPECT_EQ(Column(2, 0, 16), a);
  EXPECT_EQ(Column(3, 0, 16), a);
}

TEST_F(TextTest, ReadModifyWriteChargerMakesTransparentColouredText) {
  FillPlanes(0x00);
  for (int p = 1; p < 4; ++p) SetPlane(p, 160, 0x0F);  // colour 14 under row 2's right half
  SetGrcg(6, kGrcgReadModifyWrite);
  DrawGlyph8(0, 'A', 1);
  SetGrcg(0, kGrcgOff);
  const uint8_t row2 = Font8x8[('A' - 0x20) * 8 + 2];
  EXPECT_EQ(Plane(0, 160), 0x00);
  EXPECT_EQ(Plane(1, 160), row2 | 0x0F);
  EXPECT_EQ(Plane(2, 160), row2 | 0x0F);
  EXPECT_EQ(Plane(3, 160), 0x0F & ~row2);
}

TEST_F(TextTest, SegmentDigitsAndColon) {
  DrawSegmentText(VramPosition(200, 10), Str("12:34"), 8);
  const uint8_t glyphs[] = {0xE1, 0xE2, 0xEA, 0xE3, 0xE4};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Column(3, VramPosition(200, 10 + i), 12), FontRows(Font8x12, 12, glyphs[i] - 0x40))
        << i;
  }
  EXPECT_EQ(Plane(3, VramPosition(200, 15)), 0);
}

TEST_F(TextTest, TwelveRowSqueeze) {
  // Rows 2, 5, 8, 11 take two lines each: 0 1 2|3 4 5 6|7 8 9 10|11 12 13 14|15.
  const std::vector<std::vector<int>> lines = {{0}, {1}, {2, 3},   {4},  {5},  {6, 7},
                                               {8}, {9}, {10, 11}, {12}, {13}, {14, 15}};
  auto squeezed = [&](GlyphCode code, int half, bool bold) {
    const Rows full = Half(JisGlyph(code), half, bold);
    Rows out;
    for (const auto& group : lines) {
      uint8_t b = 0;
      for (int l : group) b |= full[l];
      out.push_back(b);
    }
    return out;
  };
  // A kanji is not emboldened at 12 rows; the full-width letter A (82h 60h) is.
  DrawText12(0, Str("\x88\x9F\x82\x60"), 1);
  EXPECT_EQ(Column(0, 0, 12), squeezed(0x3021, 0, false));
  EXPECT_EQ(Column(0, 1, 12), squeezed(0x3021, 1, false));
  EXPECT_EQ(Column(0, 2, 12), squeezed(0x2341, 0, true));
  EXPECT_EQ(Column(0, 3, 12), squeezed(0x2341, 1, true));
  EXPECT_EQ(Column(0, 80 * 12, 1), Rows{0});  // 12 rows only

  DrawText12(VramPosition(20, 0), Str("x"), 1);
  EXPECT_EQ(Column(0, VramPosition(20, 0), 12), FontRows(Font8x12, 12, 'x' - 0x20));
}

TEST_F(TextTest, WideGlyphAtColumn79ContinuesOnTheNextRow) {
  DrawGlyph16(79, 0x3021, 1);
  const Rows left = Half(JisGlyph(0x3021), 0, true);
  const Rows right = Half(JisGlyph(0x3021), 1, true);
  EXPECT_EQ(Plane(0, 79 + 80), left[1]);
  EXPECT_EQ(Plane(0, 80), right[0]);  // row 0's right half at row 1, column 0
  EXPECT_EQ(Plane(0, 160), right[1]);
}

TEST_F(TextTest, Text8HasNoShiftJisPairingAndLeavesTheModeAlone) {
  machine.ports().Out8(0x68, 0x0B);
  DrawText8(0, Str("\x82\xA0"), 1);
  EXPECT_TRUE(machine.display().cg_dot_access());
  // Each byte alone: 82h shows the glyph of A2h, A0h is blank.
  EXPECT_EQ(Column(0, 0, 8), FontRows(Font8x8, 8, 0xA2 - 0x40));
  EXPECT_EQ(Column(0, 1, 8), Rows(8, 0));
  DrawText8(0, "Filer  :", 1);
  EXPECT_EQ(Column(0, 0, 8), FontRows(Font8x8, 8, 'F' - 0x20));
  EXPECT_EQ(Column(0, 7, 8), FontRows(Font8x8, 8, ':' - 0x20));
}

// Module code storing 5Ah at segment:offset.
void StoreByModuleCode(Machine& machine, uint16_t segment, uint16_t offset) {
  const FarPtr code = MakeFar(0x5000, 0);
  machine.memory().CopyIn(code, std::vector<uint8_t>{0x26, 0x88, 0x05, 0xCB});  // mov [es:di],al
  Regs regs;
  regs.ax = 0x5A;
  regs.es = segment;
  regs.di = offset;
  ASSERT_TRUE(machine.FarCall(code, regs).ok());
}

// A text drawn again where it already shows is left as it is only while nothing else has
// written its bytes; any other write between the two draws is drawn over again.
TEST_F(TextTest, GlyphRunIsDrawnAgainOverBytesWrittenSinceByAnotherPath) {
  constexpr uint16_t kAt = VramPosition(100, 3);
  constexpr std::string_view kText = "ch 1 c 4";
  const FarPtr text = Str(kText);
  struct Case {
    std::string_view name;
    void (*disturb)(Machine&);
    ColourByte colour;  // of the second draw
  };
  const Case cases[] = {
      {"nothing in between", [](Machine&) {}, 1},
      {"a plain store, as module code makes",
       [](Machine& m) { m.memory().Write8(MakeFar(0xA800, kAt + 80 * 5), 0x5A); }, 1},
      {"module code's store", [](Machine& m) { StoreByModuleCode(m, 0xA800, kAt + 80 * 11); }, 1},
      {"a charger write to plane B",
       [](Machine& m) {
         m.ports().Out8(0x7C, 0x8E);
         for (int p = 0; p < 4; ++p) m.ports().Out8(0x7E, 0xFF);
         m.display().WriteVram(0xA800, kAt + 80 * 11, 0);
         m.ports().Out8(0x7C, 0x00);
       },
       1},
      {"another text over it", [](Machine&) { DrawText16(kAt, "xx", 1); }, 1},
      {"the other draw page", [](Machine& m) { m.ports().Out8(0xA6, 1); }, 1},
      {"the same text in another colour", [](Machine&) {}, 3},
      {"the same text inverted", [](Machine&) {}, 0x81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.ports().Out8(0xA6, 0);
    FillPlanes(0);
    DrawGlyphs12(kAt, text, 1);
    DrawGlyphs12(kAt, text, 1);  // found there, and known to be there from now on
    c.disturb(machine);
    machine.ports().Out8(0x68, 0x0B);
    DrawGlyphs12(kAt, text, c.colour);
    EXPECT_FALSE(machine.display().cg_dot_access());  // left in code access, drawn or not
    for (int p = 0; p < 2; ++p) {
      const bool drawn = c.colour & (1 << p);
      for (size_t i = 0; i < kText.size(); ++i) {
        Rows want = drawn ? FontRows(Font8x12, 12, kText[i] - 0x20) : Rows(12, 0);
        if (drawn && (c.colour & kColourInverse)) want = Inverted(want);
        EXPECT_EQ(Column(p, uint16_t(kAt + i), 12), want) << "plane " << p << " column " << i;
      }
    }
  }
}

TEST_F(TextTest, BytesOutsideAFontAreBlank) {
  FillPlanes(0xFF);
  struct Case {
    std::string_view name;
    void (*draw)(uint16_t, GlyphCode, ColourByte);
    GlyphCode code;
    int rows;
  };
  const Case cases[] = {
      {"control byte at 16 rows", DrawGlyph16, 0xFF05, 16},
      {"beyond DFh at 16 rows", DrawGlyph16, 0xFFF0, 16},
      {"beyond ECh at 12 rows", DrawGlyph12, 0xFFF0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.draw(0, c.code, 1);
    EXPECT_EQ(Column(0, 0, c.rows), Rows(c.rows, 0));
  }
  DrawGlyph8(0, 0x90, 1);
  EXPECT_EQ(Column(0, 0, 8), Rows(8, 0));
}

TEST_F(TextTest, SjisToJisConversion) {
  struct Case {
    uint16_t lead, trail, row, cell;
  };
  const Case cases[] = {
      {0x82, 0xA0, 0x24, 0x22}, {0x81, 0x40, 0x21, 0x21}, {0x88, 0x9F, 0x30, 0x21},
      {0x85, 0x60, 0x29, 0x41}, {0x9F, 0xFC, 0x5E, 0x7E}, {0xE0, 0x40, 0x5F, 0x21},
      {0xEA, 0xA4, 0x74, 0x26}, {0x82, 0x80, 0x23, 0x60},
  };
  for (const Case& c : cases) {
    uint16_t lead = c.lead, trail = c.trail;
    SjisToJis(lead, trail);
    EXPECT_EQ(lead, c.row) << std::hex << c.lead << " " << c.trail;
    EXPECT_EQ(trail, c.cell) << std::hex << c.lead << " " << c.trail;
  }
}

TEST_F(TextTest, FarStringWithoutNulEndsWithItsSegment) {
  machine.memory().Fill(MakeFar(0x5000, 0), 0x10000, 'A');
  DrawText12(0, MakeFar(0x5000, 0), 1);  // 65,536 glyphs, then it returns
  DrawText8(0, MakeFar(0x5000, 0), 1);
  EXPECT_FALSE(machine.display().cg_dot_access());
}

// A run of 12-row glyphs whose text passes the end of its segment goes on at the segment's start.
TEST_F(TextTest, GlyphRunTextWrapsWithinItsSegment) {
  FillPlanes(0);
  machine.memory().WriteString(MakeFar(0x4000, 0xFFFE), "ab");
  machine.memory().WriteString(MakeFar(0x4000, 0), "c");
  machine.memory().WriteString(MakeFar(0x5000, 0), "zz");  // linearly after 4000:FFFF
  DrawGlyphs12(0, MakeFar(0x4000, 0xFFFE), 1);
  EXPECT_EQ(Column(0, 0, 12), FontRows(Font8x12, 12, 'a' - 0x20));
  EXPECT_EQ(Column(0, 1, 12), FontRows(Font8x12, 12, 'b' - 0x20));
  EXPECT_EQ(Column(0, 2, 12), FontRows(Font8x12, 12, 'c' - 0x20));
  EXPECT_EQ(Column(0, 3, 12), Rows(12, 0));
}

}  // namespace
}  // namespace kavo
