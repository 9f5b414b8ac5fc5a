// One screen that shows every text operation and every font, compared with a golden picture.
#include "pc98/fonts.h"
#include "pc98/graphics_screen.h"
#include "pc98/primitives.h"
#include "pc98/text.h"
#include "pc98_fixture.h"
#include "shell/app_state.h"
#include "support/golden.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace kavo {
namespace {

// 漢字とかな、カタカナ①＃ＡＢＣａｂｃ０１２　ｶﾀｶﾅ, then NEC's half-width Ａ Ｂ (85h 60h, 85h 61h)
constexpr const char* kMixed =
    "\x8A\xBF\x8E\x9A\x82\xC6\x82\xA9\x82\xC8\x81\x41\x83\x4A\x83\x5E\x83\x4A\x83\x69\x87\x40"
    "\x81\x94\x82\x60\x82\x61\x82\x62\x82\x81\x82\x82\x82\x83\x82\x4F\x82\x50\x82\x51\x81\x40"
    "\xB6\xC0\xB6\xC5\x85\x60\x85\x61";
// あいうえおアイウエオがぱヴＡＺａｚ
constexpr const char* kKana =
    "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x82\xAA"
    "\x82\xCF\x83\x94\x82\x60\x82\x79\x82\x81\x82\x9A";
// 反転表示
constexpr const char* kInverse = "\x94\xBD\x93\x5D\x95\x5C\x8E\xA6";

class TextScreenTest : public Pc98Test {
 protected:
  // Every glyph of a single-byte font, 80 to a row, each byte drawn alone.
  void DrawAllGlyphs(int row, int rowHeight, void (*draw)(uint16_t, GlyphCode, ColourByte),
                     int glyphs, ColourByte colour) {
    for (int i = 0; i < glyphs; ++i) {
      const int code = i < 0x60 ? 0x20 + i : 0x40 + i;
      draw(VramPosition(row + (i / 80) * rowHeight, i % 80), GlyphCode(0xFF00 + code), colour);
    }
  }
  void DrawScreen() {
    InitGraphicsScreen();
    GraphicsOff();
    SetGraphicsPages(0, 0);
    ClearGraphics(0);
    SetPaletteBrightness(100);
    TextOff();

    // The logo: shadow in colour 9 two rows down, then the face in colour 6.
    for (const auto& [position, colour] : {std::pair{160, 9}, std::pair{0, 6}}) {
      SetGrcg(ColourByte(colour), kGrcgReadModifyWrite);
      for (int r = 0; r < kLogoRows; ++r) {
        for (int c = 0; c < kLogoWidthBytes; ++c) {
          machine.display().WriteVram(kPlaneBSeg, uint16_t(position + r * 80 + c),
                                      LogoBitmap[r * kLogoWidthBytes + c]);
        }
      }
    }
    SetGrcg(0, kGrcgOff);
    DrawText8(VramPosition(4, 16), "DrawText8 / DrawGlyph8:", 13);

    for (int i = 0; i < kFont8x8Glyphs; ++i) {
      const uint8_t code = uint8_t(i < 0x60 ? 0x20 + i : 0x40 + i);
      DrawGlyph8(VramPosition(22 + (i / 80) * 8, i % 80), code, 15);
    }
    DrawAllGlyphs(40, 12, DrawGlyph12, kFont8x12Glyphs, 11);
    DrawAllGlyphs(80, 16, DrawGlyph16, kFont8x16Glyphs, 12);

    // Seven-segment digits: a dim template in colour 3, live digits into plane I.
    DrawSegmentText(VramPosition(116, 0), "88:88", 3);
    DrawSegmentText(VramPosition(116, 0), "12:34", 8);
    DrawSegmentText(VramPosition(116, 6), "888", 3);
    DrawSegmentText(VramPosition(116, 6), "567", 8);
    // Note names with sharp and flat, byte by byte as the status lines draw them.
    const uint8_t notes[] = {'c',  ' ', 'c',  0xEB, 'd',  ' ', 'e',
                             0xEC, 'f', 0xEB, 'a',  0xEC, 'b', ' '};
    for (int i = 0; i < int(sizeof notes); ++i) {
      DrawGlyph12(VramPosition(116, 12 + i), GlyphCode(0xFF00 + notes[i]), 10);
    }
    DrawText12(VramPosition(116, 30), "DrawSegmentText, notes", 13);

    DrawText16(VramPosition(132, 0), kMixed, 1);  // CG ROM, 16 rows
    DrawText12(VramPosition(150, 0), kMixed, 2);  // squeezed to 12
    DrawText16(VramPosition(164, 0), kKana, 4);
    DrawText16Own(VramPosition(182, 0), kKana, 5);
    App().optionFlags = 0x10;
    DrawLargeText(VramPosition(200, 0), "DrawLargeText (M): ", 9);
    DrawLargeText(VramPosition(200, 19), kKana, 9);

    DrawText16(VramPosition(220, 0), kInverse, 0x81);
    DrawText16(VramPosition(220, 9), " DrawText16 inverse ", 0x8F);
    DrawText12(VramPosition(220, 30), " DrawText12 inverse ", 0x8D);
    DrawText8(VramPosition(224, 52), " DrawText8 inverse ", 0x86);

    // The message area's colour-14 dither with plane-B text over it, and transparent text in
    // colour 13 through the charger.
    for (uint16_t o = VramPosition(324, 0); o < kVramPlaneBytes; ++o) {
      const uint8_t dither = (o / 80) % 2 ? 0xAA : 0x55;
      for (int p = 1; p < 4; ++p) SetPlane(p, o, dither);
    }
    DrawText8(VramPosition(328, 0), "Playing:", 13);
    DrawLargeText(VramPosition(341, 0), kMixed, 1);
    SetGrcg(13, kGrcgReadModifyWrite);
    DrawText16(VramPosition(361, 0), "Read-modify-write charger text in colour 13", 1);
    SetGrcg(0, kGrcgOff);
    for (int colour = 1; colour < 16; ++colour) {
      char label[4] = {'C', char(colour < 10 ? '0' + colour : 'A' + colour - 10), ' ', 0};
      DrawText12(VramPosition(300, (colour - 1) * 5), label, ColourByte(colour));
    }
    DrawText12(VramPosition(384, 0), "DrawText12 colour 1 over the dither", 1);
    DrawTrackScrollArrows(3);
    GraphicsOn();
  }
};

TEST_F(TextScreenTest, MatchesGolden) {
  ASSERT_EQ(AllocateCoreBlocks(), 0);
  DrawScreen();
  testing::ExpectMatchesGolden(machine.display().ComposeRgba(),
                               testing::GoldenPath("pc98", "text_screen.png"));
}

}  // namespace
}  // namespace kavo
