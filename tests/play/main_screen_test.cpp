/*
 * Draws the main play screen for chosen line, track and meter channel counts, then checks VRAM
 * bytes and pixels or compares the whole picture with a stored image. Build writes the counts to
 * the shared block before it draws, because the layout follows from them. The later golden tests
 * start from one such screen with the vsync handler installed, fill in notes, display programs or
 * meter records, and let the update code draw over it.
 */
#include "play/main_screen.h"

#include "pc98/graphics_screen.h"
#include "pc98/primitives.h"
#include "pc98/vsync.h"
#include "play/keyboard_display.h"
#include "play/level_meters.h"
#include "play/status_lines.h"
#include "play_fixture.h"

namespace kavo::testing {
namespace {

class MainScreenTest : public PlayTest {
 protected:
  // The main screen as start-up leaves it, faded in.
  void Build(uint8_t lineCount, uint8_t trackCount, uint8_t meterChannels) {
    Shared().lineCount = lineCount;
    Shared().trackCount = trackCount;
    Shared().meterChannelCount = meterChannels;
    DrawMainScreen();
    SetStatusLineLayout(lineCount);
    SetPaletteBrightness(100);
  }
  // Compares plane 0 with the label bitmap the fixture put in the module image. Offset 3864 is 48
  // * 80 + 24, so labels start at row 48, byte column 24, and take two bytes by 14 rows; column 3
  // starts at byte 30.
  bool LabelShown(int column, int n) {
    for (int r = 0; r < 14; ++r) {
      const auto at = static_cast<uint16_t>(3864 + 2 * column + 80 * r);
      if (Plane(0, at) != LabelByte(n, r, 0) || Plane(0, at + 1) != LabelByte(n, r, 1)) {
        return false;
      }
    }
    return true;
  }
};

TEST_F(MainScreenTest, LayoutRowsAndGeometry) {
  for (uint8_t lines : {1, 8, 9, 13, 16}) {
    SCOPED_TRACE(int(lines));
    Build(lines, lines, 0);
    const MainLayoutRow& row = MainLayoutTable[lines - 1u];
    EXPECT_EQ(App().keyUpperRows, row.upperRows);
    EXPECT_EQ(App().keyLowerRows, row.lowerRows);
    EXPECT_EQ(App().keyEdgeRows, row.edgeRows);
    EXPECT_TRUE(machine.display().graphics_layer_on());
    EXPECT_FALSE(machine.display().grcg().on());
  }
  // The pitch is in bytes: 15 rows of 80, one row more than the 7 + 6 + 1 passed in.
  EXPECT_EQ(TrackPitch(7, 6, 1), 15 * 80);
  // Counts outside 1 to 16 are clamped to the nearest table row: 0 takes the first, 200 the last.
  EXPECT_EQ(&MainLayoutFor(0), &MainLayoutTable[0]);
  EXPECT_EQ(&MainLayoutFor(200), &MainLayoutTable[15]);
}

TEST_F(MainScreenTest, LineCountsOutsideTheTable) {
  Build(0, 0, 0);
  EXPECT_EQ(Pixel(52 * 8, 81), 0);  // no keyboard
  EXPECT_EQ(App().keyUpperRows, 13);
  // At 15 rows per keyboard the sixteenth starts at row 81 + 15 * 15 = 306; a seventeenth would
  // start at 321, where the pixel must stay 0.
  Build(40, 40, 0);  // sixteen keyboards of the 16-line layout
  EXPECT_EQ(App().keyUpperRows, 7);
  EXPECT_EQ(Pixel(52 * 8, 81 + 15 * 15), 12);
  EXPECT_EQ(Pixel(52 * 8, 81 + 16 * 15), 0);
  EXPECT_EQ(Pixel(0, 319), 14);
}

TEST_F(MainScreenTest, ChannelLabelsUpToTwentyEight) {
  struct Case {
    uint8_t channels;
    int labels;
  };
  for (const Case& c : {Case{0, 0}, Case{10, 10}, Case{40, 28}}) {
    SCOPED_TRACE(int(c.channels));
    Build(8, 8, c.channels);
    // Checks all 28 places in both directions: a label within the count must match, and one beyond
    // it must not. With 40 channels the row is full at 28.
    for (int i = 0; i < 28; ++i) EXPECT_EQ(LabelShown(i, i), i < c.labels) << i;
  }
}

TEST_F(MainScreenTest, ScrollTriangleOnlyWithMoreTracksThanLines) {
  Build(8, 8, 0);
  for (int r = 72; r < 76; ++r) EXPECT_EQ(Plane(0, static_cast<uint16_t>(r * 80 + 79)), 0);
  Build(8, 9, 0);
  // The triangle stands in the last byte column, 79, and narrows from eight pixels in row 72 to
  // the middle two (0x18) in row 75.
  EXPECT_EQ(Plane(0, 72 * 80 + 79), 0xFF);
  EXPECT_EQ(Plane(0, 75 * 80 + 79), 0x18);
}

TEST_F(MainScreenTest, KnobsStartEmptyInPlaneROnly) {
  Build(8, 8, 28);
  for (int i = 0; i < 28; ++i) {
    for (int r = 0; r < 15; ++r) {
      // 0x0A18 is row 32, byte column 24, so knob i stands above label i. A glyph row is a 16-bit
      // word whose high byte is the left half.
      const auto at = static_cast<uint16_t>(0x0A18 + 2 * i + 80 * r);
      ASSERT_EQ(Plane(1, at), KnobGlyphs[0][static_cast<size_t>(r)] >> 8);
      ASSERT_EQ(Plane(1, at + 1), KnobGlyphs[0][static_cast<size_t>(r)] & 0xFF);
      for (int p : {0, 2, 3}) ASSERT_EQ(Plane(p, at) | Plane(p, at + 1), 0) << p;
    }
  }
  // The unlit meter steps in colour 3.
  EXPECT_EQ(Pixel(24 * 8, 0), 0);
  EXPECT_EQ(Pixel(24 * 8 + 1, 0), 3);
  EXPECT_EQ(Pixel(24 * 8 + 1, 1), 0);
  EXPECT_EQ(Pixel(24 * 8 + 14, 30), 3);
}

class MainScreenGoldenTest : public MainScreenTest {};

TEST_F(MainScreenGoldenTest, MainScreenForEachLayout) {
  for (uint8_t lines : {1, 8, 9, 13, 16}) {
    SCOPED_TRACE(int(lines));
    // Two tracks more than lines, so the scroll triangle is part of each stored picture.
    Build(lines, static_cast<uint8_t>(lines + 2), 16);
    ExpectScreenMatchesGolden(machine, "main_screen_" + std::to_string(lines));
  }
}

class PlayDisplayGoldenTest : public MainScreenTest {
 protected:
  // The screen is built before the handler goes in, so no frame update runs on a half-drawn
  // screen. TearDown removes the handler first, while the machine it belongs to still exists.
  void SetUp() override {
    MainScreenTest::SetUp();
    Build(8, 10, 40);
    InstallVsyncHandler();
  }
  void TearDown() override {
    RemoveVsyncHandler();
    MainScreenTest::TearDown();
  }
};

TEST_F(PlayDisplayGoldenTest, KeysSoundingInListsAAndB) {
  Shared().moduleFlags = 0;                       // no meters, no status lines: only the keyboards
  notes[0] = {{0x00, 0x04, 0x07}, {0x01, 0x0B}};  // leftmost C in A, C sharp in B
  notes[1] = {{0x7B, 0x7A}, {0x79, 0x78}};        // rightmost B and A sharp in A
  // The high digit of a note byte is the octave and the low one the semitone from C: 0x34 is
  // octave 3, semitone 4, an E.
  notes[2] = {{0x30, 0x34, 0x37, 0x3A}, {0x34, 0x42}};  // E in both lists shows as A
  notes[4] = {{}, {0x21, 0x23, 0x26, 0x28, 0x2A}};      // black keys of list B
  notes[7] = {std::vector<uint8_t>(16, 0x55), std::vector<uint8_t>{0x63, 0x66}};
  UpdateKeyboard();
  ExpectScreenMatchesGolden(machine, "keys_lists_a_and_b");
}

TEST_F(PlayDisplayGoldenTest, StatusLinesOfEveryElementKind) {
  Shared().meterChannelCount = 0;
  // All eight programs end in the pair 0xFE 0xFE; program 6 is nothing but that pair, which covers
  // a line without elements.
  programs[0] = {0x62, 'V', 'L', 0x23, 100, 0, 0x62, 'P', 'G', 0x43, 25, 0, 0x80, 0x3B, 0xFE, 0xFE};
  programs[1] = {0x03, 0xF4, 0xFF, 0x02, 12, 0, 0x80, 0x31, 0x9F, 0xFF, 0xFE, 0xFE};
  programs[2] = {0xA4, 0xEF, 0xBE, 0xA2, 0x7F, 0x00, 0xC0, 0x64, 'M', 'U', 'T', 'E', 0xFE, 0xFE};
  programs[3] = {0x81, 0x65, 'S', 'O', 'L', 'O', ' ', 0x80, 0x94, 0x22, 0x0F, 0x27, 0xFE, 0xFE};
  programs[4] = {0x25, 0xFF, 0xFF, 0x05, 0x00, 0x80, 0x45,
                 0x07, 0x00, 0x23, 0x01, 0x00, 0xFE, 0xFE};
  programs[5] = {0x61, 0xEB, 0x61, 0xEC, 0xC5, 0x6A, 0xE0, 0xE1, 0xE2,
                 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xFE, 0xFE};
  programs[6] = {0xFE, 0xFE};
  programs[7] = {0x81, 0xFE, 0xFE};
  RefreshPlayDisplay();
  ExpectScreenMatchesGolden(machine, "status_lines");
}

TEST_F(PlayDisplayGoldenTest, FortyMeterChannelsWithTheWindowAtTwelve) {
  // A window of 28 from channel 12 ends at channel 39, the last of the 40.
  Shared().meterFirstChannel = 12;
  for (int k = 0; k < 40; ++k) {
    // Three bytes per channel, varied so that neighbours differ: channel 12 gets 12, 84 % 16 = 4,
    // and 2 with the top bit set, 0x82.
    uint8_t* record = App().meterData.data() + 3 * k;
    record[0] = static_cast<uint8_t>(k % 16);
    record[1] = static_cast<uint8_t>((k * 7) % 16);
    record[2] = static_cast<uint8_t>((k % 10) | (k % 3 == 0 ? 0x80 : 0));
  }
  // The labels of the window, as moving the window redraws them.
  for (int i = 0; i < 28; ++i) {
    DrawChannelLabel(static_cast<uint16_t>(3864 + 2 * i), static_cast<uint8_t>(12 + i));
  }
  machine.RunFor(3 * Machine::kVsyncPeriodNs);  // three frames: the bars have fallen once or twice
  ExpectScreenMatchesGolden(machine, "meters_40_window_12");
}

}  // namespace
}  // namespace kavo::testing
