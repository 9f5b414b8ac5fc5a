#include "play/keyboard_display.h"

#include "pc98/primitives.h"
#include "pc98/vsync.h"
#include "play/main_screen.h"
#include "play_fixture.h"

namespace kavo::testing {
namespace {

constexpr int kKeyboardX = 52 * 8;

class KeyboardTest : public PlayTest {
 protected:
  // The frame for lineCount lines, as the main screen draws it, with the charger off after.
  void DrawFrame(uint8_t lineCount) {
    Shared().lineCount = lineCount;
    const MainLayoutRow& row = MainLayoutFor(lineCount);
    DrawKeyboardFrame(lineCount, static_cast<uint16_t>(row.upperRows * 256 + row.lowerRows),
                      row.edgeRows);
    SetGrcg(0, kGrcgOff);
    SetKeyboardGeometry(row.upperRows, row.lowerRows, row.edgeRows,
                        TrackPitch(row.upperRows, row.lowerRows, row.edgeRows));
    upper = row.upperRows;
    lower = row.lowerRows;
    edge = row.edgeRows;
    pitchRows = upper + lower + edge + 1;
  }
  int Top(int line) const { return 81 + line * pitchRows; }
  // Colour of one pixel of a line's keyboard: x from the keyboard's left end, y from its top.
  int Key(int line, int x, int y) { return Pixel(kKeyboardX + x, Top(line) + y); }

  int upper = 0, lower = 0, edge = 0, pitchRows = 0;
};

TEST_F(KeyboardTest, FramesFollowTheLayoutTable) {
  struct Case {
    uint8_t lineCount;
    int pitch;
    int lastSeparatorRow;
  };
  for (const Case& c : {Case{8, 28, 303}, Case{16, 15, 319}, Case{1, 28, 107}, Case{13, 18, 313}}) {
    SCOPED_TRACE(int(c.lineCount));
    machine.memory().Fill(MakeFar(0xA800, 0), 0x8000, 0);
    for (uint16_t s : {0xB000, 0xB800, 0xE000}) machine.memory().Fill(MakeFar(s, 0), 0x8000, 0);
    DrawFrame(c.lineCount);
    ASSERT_EQ(pitchRows, c.pitch);
    for (int k = 0; k < c.lineCount; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(Key(k, -1, 0), 0);
      EXPECT_EQ(Key(k, 0, 0), 12);  // the leftmost C
      EXPECT_EQ(Key(k, 2, 0), 0);   // the gap of C sharp
      EXPECT_EQ(Key(k, 2, upper), 12);
      EXPECT_EQ(Key(k, 0, upper + lower), 9);
      EXPECT_EQ(Key(k, 0, upper + lower + edge - 1), 9);
      EXPECT_EQ(Key(k, 0, upper + lower + edge), 0);  // the row between keyboards
      EXPECT_EQ(Key(k, 223, upper + lower), 0);       // each key's 1-pixel gap
      EXPECT_EQ(Key(k, 222, upper + lower), 9);
      const int separator = 79 + (k + 1) * c.pitch;
      EXPECT_EQ(separator, Top(k) + upper + lower + edge - 1);
      EXPECT_EQ(Pixel(0, separator), 14);
      EXPECT_EQ(Pixel(1, separator), 0);
      EXPECT_EQ(Pixel(408, separator), 0);  // columns 0-50 only
    }
    EXPECT_EQ(Pixel(0, c.lastSeparatorRow), 14);
    EXPECT_EQ(Key(c.lineCount, 0, 0), 0);  // no keyboard after the last line
  }
}

TEST_F(KeyboardTest, KeysAtBothEndsAndBitSevenIgnored) {
  DrawFrame(8);
  struct Case {
    std::string_view name;
    uint8_t note;
    int line;
    int x;          // a pixel of the key in its upper rows
    bool hasLower;  // a white key
  };
  const Case cases[] = {
      {"leftmost C", 0x00, 0, 0, true},
      {"rightmost B", 0x7B, 7, 27 * 8 + 5, true},
      {"C sharp of octave 0", 0x01, 2, 2, false},
      {"bit 7 ignored", 0x81, 3, 2, false},
      {"F sharp of octave 4", 0x46, 5, 14 * 8 + 14, false},
      {"E of octave 5", 0x54, 1, 2 * 56 + 37, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> frame = Planes();
    DrawKeyState(c.note, static_cast<uint16_t>(c.line * 256 + 8));
    EXPECT_EQ(Key(c.line, c.x, 0), 8);
    EXPECT_EQ(Key(c.line, c.x, upper - 1), 8);
    if (c.hasLower) {
      EXPECT_EQ(Key(c.line, c.x - c.x % 4, upper), 8);
      EXPECT_EQ(Key(c.line, c.x - c.x % 4, upper + lower + edge - 1), 8);
    } else {
      EXPECT_EQ(Key(c.line, c.x, upper), 12);  // black keys have no lower rows
    }
    EXPECT_NE(Planes(), frame);
    DrawKeyState(c.note, static_cast<uint16_t>(c.line * 256 + kKeyAtRest));
    EXPECT_EQ(Planes(), frame);
  }
  // The right end: byte column 79, upper byte 06h, in colour 10 (planes R and I) over the
  // frame's 46h in colour 12 (planes G and I).
  DrawKeyState(0x7B, 10);
  EXPECT_EQ(Plane(1, 81 * 80 + 79), 0x06);
  EXPECT_EQ(Plane(2, 81 * 80 + 79), 0x40);
  EXPECT_EQ(Plane(3, 81 * 80 + 79), 0x46);
}

// Every key painted covers the whole frame of the keyboard; each one put back at rest gives the
// frame back exactly.
TEST_F(KeyboardTest, EveryKeyPaintsAndRestoresItsOwnPixels) {
  DrawFrame(16);
  const std::vector<uint8_t> frame = Planes();
  for (int note = 0; note < 0x80; ++note) {
    if ((note & 0x0F) < 12) DrawKeyState(static_cast<uint8_t>(note), 15 * 256 + 10);
  }
  int frameLeft = 0, beyond = 0;
  for (int y = 0; y < upper + lower + edge; ++y) {
    for (int x = 0; x < 224; ++x) {
      const int colour = Key(15, x, y);
      frameLeft += colour == 12 || colour == 9;
      beyond += colour != 10 && colour != 0;
    }
  }
  EXPECT_EQ(frameLeft, 0);
  EXPECT_EQ(beyond, 0);
  for (int note = 0; note < 0x80; ++note) DrawKeyState(static_cast<uint8_t>(note), 15 * 256 + 12);
  EXPECT_EQ(Planes(), frame);
}

TEST_F(KeyboardTest, SemitonesTwelveToFifteenPaintNothing) {
  DrawFrame(8);
  const std::vector<uint8_t> frame = Planes();
  for (uint8_t note : {0x0C, 0x1D, 0x7F, 0xFE}) DrawKeyState(note, 8);
  EXPECT_EQ(Planes(), frame);
}

TEST_F(KeyboardTest, DrawingBusyIsHeldAndRestored) {
  DrawFrame(8);
  for (uint8_t before : {0, 1}) {
    DrawingBusy() = before;
    DrawKeyState(0x10, 8);
    EXPECT_EQ(DrawingBusy(), before);
    EXPECT_FALSE(machine.display().grcg().on());
  }
}

class UpdateKeyboardTest : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    DrawFrame(8);
    frame = Planes();
  }
  // A representative pixel of a note's key in its upper rows.
  int Colour(int line, uint8_t note) {
    // Pixel of each key n in its two-octave group (56 pixels wide).
    static constexpr int kX[24] = {0,  2,  5,  6,  9,  12, 14, 17, 18, 21, 22, 25,
                                   28, 30, 33, 34, 37, 40, 42, 45, 46, 49, 50, 53};
    const int octave = (note >> 4) & 7;
    return Key(line, 56 * (octave / 2) + kX[(note & 0x0F) + 12 * (octave & 1)], 0);
  }

  std::vector<uint8_t> frame;
};

TEST_F(UpdateKeyboardTest, ListsAAndBLightAndRelease) {
  notes[0] = {{0x00, 0x7B, 0x40}, {0x01, 0x30, 0x40}};
  notes[2] = {{}, {0x13, 0x66}};
  UpdateKeyboard();
  EXPECT_EQ(Colour(0, 0x00), 8);
  EXPECT_EQ(Colour(0, 0x7B), 8);
  EXPECT_EQ(Colour(0, 0x01), 10);
  EXPECT_EQ(Colour(0, 0x30), 10);
  EXPECT_EQ(Colour(0, 0x40), 8);  // in both lists
  EXPECT_EQ(Colour(2, 0x13), 10);
  EXPECT_EQ(Colour(2, 0x66), 10);
  EXPECT_EQ(Colour(1, 0x00), 12);
  EXPECT_EQ(Colour(0, 0x02), 12);
  EXPECT_EQ(App().lineNotesA[0][2], 0x40);
  EXPECT_EQ(App().lineNotesB[2][1], 0x66);

  // 0x40 leaves list A but stays in list B: it keeps colour 8. 0x01 moves from B to A.
  notes[0] = {{0x01}, {0x30, 0x40}};
  UpdateKeyboard();
  EXPECT_EQ(Colour(0, 0x40), 8);
  EXPECT_EQ(Colour(0, 0x01), 8);
  EXPECT_EQ(Colour(0, 0x30), 10);
  EXPECT_EQ(Colour(0, 0x00), 12);
  EXPECT_EQ(Colour(0, 0x7B), 12);

  // Both lists empty: every key that line showed is released.
  notes.erase(0);
  notes.erase(2);
  UpdateKeyboard();
  EXPECT_EQ(Planes(), frame);
}

TEST_F(UpdateKeyboardTest, OnlyChangedKeysArePainted) {
  notes[1] = {{0x24}, {0x25}};
  UpdateKeyboard();
  // Paint over a lit key behind the display's back: an unchanged list does not repaint it.
  DrawKeyState(0x24, 1 * 256 + 12);
  UpdateKeyboard();
  EXPECT_EQ(Colour(1, 0x24), 12);
  EXPECT_EQ(Colour(1, 0x25), 10);
}

TEST_F(UpdateKeyboardTest, AFullListOfSixteenIsUsedWhole) {
  std::vector<uint8_t> sixteen;
  for (uint8_t n = 0; n < 16; ++n) sixteen.push_back(static_cast<uint8_t>(0x10 * (n / 8) + n % 8));
  notes[4] = {sixteen, {}};
  UpdateKeyboard();
  for (uint8_t note : sixteen) EXPECT_EQ(Colour(4, note), 8) << int(note);
  EXPECT_TRUE(std::equal(sixteen.begin(), sixteen.end(), App().lineNotesA[4].begin()));
}

TEST_F(UpdateKeyboardTest, ScrollingRepaintsWhatDiffersBetweenTracks) {
  notes[0] = {{0x00, 0x02}, {}};
  notes[1] = {{0x02, 0x04}, {}};
  UpdateKeyboard();
  App().trackScroll = 1;
  calls.clear();
  UpdateKeyboard();
  EXPECT_EQ(ArgsOf(kModGetTrackNotes), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Colour(0, 0x00), 12);
  EXPECT_EQ(Colour(0, 0x02), 8);
  EXPECT_EQ(Colour(0, 0x04), 8);
  EXPECT_EQ(Colour(1, 0x02), 12);
  EXPECT_EQ(Colour(1, 0x04), 12);
}

TEST_F(UpdateKeyboardTest, LineCountAboveSixteenShowsSixteen) {
  Shared().lineCount = 40;
  UpdateKeyboard();
  EXPECT_EQ(ArgsOf(kModGetTrackNotes).size(), 16u);
}

}  // namespace
}  // namespace kavo::testing
