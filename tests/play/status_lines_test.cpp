#include "play/status_lines.h"

#include "pc98/fonts.h"
#include "pc98/primitives.h"
#include "pc98/vsync.h"
#include "play_fixture.h"

namespace kavo::testing {
namespace {

class StatusLinesTest : public PlayTest {
 protected:
  void Load(const std::vector<uint8_t>& program) {
    auto& buf = App().displayProgram;
    buf.fill(0);
    std::copy_n(program.begin(), std::min<size_t>(program.size(), buf.size()), buf.begin());
  }
  // Whether plane B at offset shows text as DrawStatusText draws it (8×12 glyphs).
  ::testing::AssertionResult ShowsText(uint16_t offset, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<uint8_t>(text[i]);
      const int glyph = c < 0xA0 ? c - 0x20 : c - 0x40;
      for (int r = 0; r < 12; ++r) {
        const uint8_t want = Font8x12[glyph * 12 + r];
        const uint8_t got = Plane(0, static_cast<uint16_t>(offset + i + 80 * r));
        if (got != want) {
          return ::testing::AssertionFailure()
                 << "column " << i << " row " << r << ": " << int(got) << " not " << int(want);
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(StatusLinesTest, ProgramsReadAsText) {
  struct Case {
    std::string_view name;
    std::vector<uint8_t> program;
    std::string text;
    bool pad = false;
  };
  const Case cases[] = {
      {"unsigned", {0x23, 123, 0, 0xFE, 0xFE}, "123 "},
      {"zero padded", {0x43, 7, 0, 0xFE, 0xFE}, "@007 "},
      {"signed", {0x03, 0xFB, 0xFF, 0xFE, 0xFE}, "-  5 "},
      {"signed positive", {0x02, 42, 0, 0xFE, 0xFE}, " 42 "},
      {"signed width 0", {0x00, 5, 0, 0xFE, 0xFE}, "  "},
      {"too large for its width", {0x22, 0xE7, 0x03, 0xFE, 0xFE}, "99 "},
      {"bytes then a number", {0x62, 'O', 'N', 0x22, 9, 0, 0xFE, 0xFE}, "ON 9 "},
      {"no bytes", {0x60, 0xFE, 0xFE}, ""},
      {"note e4", {0x80, 0x34, 0xFE, 0xFE}, "e 4 "},
      {"note c sharp 4",
       {0x80, 0x31, 0xFE, 0xFE},
       "c\xEB"
       "4 "},
      {"octave 9 shows 0", {0x80, 0x94, 0xFE, 0xFE}, "e 0 "},
      {"octave 8 shows 9", {0x9F, 0x8B, 0xFE, 0xFE}, "b 9 "},
      {"no note", {0x80, 0xFF, 0xFE, 0xFE}, "    "},
      {"pitch class outside the names", {0x80, 0x2D, 0xFE, 0xFE}, "  3 "},
      {"hex", {0xA2, 0xAB, 0x00, 0xFE, 0xFE}, "AB "},
      {"hex clamped", {0xA2, 0x34, 0x12, 0xFE, 0xFE}, "FF "},
      {"hex four digits", {0xA4, 0xA5, 0x00, 0xFE, 0xFE}, "00A5 "},
      {"blank code", {0xC5, 0xFE, 0xFE}, " "},
      {"lone FE is a blank", {0xFE, 0x23, 5, 0, 0xFE, 0xFE}, "   5 "},
      {"only the end mark", {0xFE, 0xFE}, ""},
      {"pad mark", {0x81, 0xFE, 0xFE}, "", true},
      {"pad mark anywhere", {0x22, 1, 0, 0x81, 0xFE, 0xFE}, " 1 ", true},
      {"wide decimal", {0x27, 0x39, 0x30, 0xFE, 0xFE}, "  12345 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.program);
    EXPECT_EQ(InterpretDisplayProgram(), c.pad);
    EXPECT_EQ(LineText(), c.text);
  }
}

// Programs that break the module's rules: the interpreter reads nothing past the 128-byte
// program and writes nothing past the 256-byte line buffer.
TEST_F(StatusLinesTest, HostileProgramsStayInsideTheirBuffers) {
  struct Case {
    std::string_view name;
    std::vector<uint8_t> program;
    size_t length;
  };
  std::vector<uint8_t> blanks(128, 0xC5);
  std::vector<uint8_t> wide;  // 42 decimals of 33 columns each
  for (int i = 0; i < 42; ++i) wide.insert(wide.end(), {0x1F, 0xFF, 0x7F});
  std::vector<uint8_t> wideHex;
  for (int i = 0; i < 42; ++i) wideHex.insert(wideHex.end(), {0xBF, 0x34, 0x12});
  std::vector<uint8_t> cutNumber(127, 0xC0);
  cutNumber.push_back(0x23);
  std::vector<uint8_t> cutBytes(120, 0xC0);
  cutBytes.push_back(0x7F);
  std::vector<uint8_t> endSplit(127, 0xC0);
  endSplit.push_back(0xFE);
  std::vector<uint8_t> notes;
  for (int i = 0; i < 64; ++i) notes.insert(notes.end(), {0x80, 0x3F});
  const Case cases[] = {
      {"no end mark", blanks, 128},
      {"decimal columns beyond the buffer", wide, 7 * 33},  // the 8th would pass 255
      {"hex digits beyond the buffer", wideHex, 7 * 32 + 0},
      {"number cut off by the end", cutNumber, 127},
      {"bytes cut off by the end", cutBytes, 120},
      {"end mark split by the end", endSplit, 128},
      {"64 notes", notes, 63 * 4},
  };
  AppState& app = App();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.currentTitle.fill(0xA5);  // the field after lineBuf
    app.pathBuf.fill(0x5A);
    Load(c.program);
    InterpretDisplayProgram();
    EXPECT_EQ(LineText().size(), c.length);
    EXPECT_EQ(std::count(app.currentTitle.begin(), app.currentTitle.end(), 0xA5), 256);
  }
}

TEST_F(StatusLinesTest, LayoutPlacesAllSixteenLines) {
  struct Case {
    uint8_t lineCount;
    int firstRow;
    int spacing;
  };
  const Case cases[] = {{1, 84, 28},  {8, 84, 28},  {9, 84, 26}, {11, 83, 22}, {13, 82, 18},
                        {15, 80, 16}, {16, 80, 15}, {0, 84, 28}, {40, 80, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.lineCount));
    SetStatusLineLayout(c.lineCount);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(App().linePos[static_cast<size_t>(i)], (c.firstRow + i * c.spacing) * 80);
    }
  }
}

class RefreshTest : public StatusLinesTest {
 protected:
  void SetUp() override {
    StatusLinesTest::SetUp();
    SetChannelLabelTable(kLabelTable, App().moduleImage.seg);
    InstallVsyncHandler();
  }
  void TearDown() override {
    RemoveVsyncHandler();
    StatusLinesTest::TearDown();
  }
  void NextFrame() { machine.RunFor(Machine::kVsyncPeriodNs); }
};

TEST_F(RefreshTest, LinesShowTheirTracksFromTheScrollPosition) {
  Shared().lineCount = 4;
  Shared().trackCount = 10;
  App().trackScroll = 3;
  SetStatusLineLayout(4);
  for (uint8_t t = 0; t < 10; ++t)
    programs[t] = {0x62, 'T', static_cast<uint8_t>('0' + t), 0xFE, 0xFE};
  RefreshPlayDisplay();
  EXPECT_EQ(ArgsOf(kModGetTrackDisplay), (std::vector<uint8_t>{3, 4, 5, 6}));
  EXPECT_EQ(ArgsOf(kModGetTrackNotes), (std::vector<uint8_t>{3, 4, 5, 6}));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint16_t at = App().linePos[static_cast<size_t>(i)];
    EXPECT_EQ(at, (84 + 28 * i) * 80);
    for (int r = 0; r < 14; ++r) {
      EXPECT_EQ(Plane(0, static_cast<uint16_t>(at + 80 * r)), LabelByte(3 + i, r, 0));
      EXPECT_EQ(Plane(0, static_cast<uint16_t>(at + 80 * r + 1)), LabelByte(3 + i, r, 1));
    }
    EXPECT_TRUE(ShowsText(static_cast<uint16_t>(at + 83), "T" + std::to_string(3 + i)));
  }
}

TEST_F(RefreshTest, LabelsTheModuleChangedAreDrawnAgainUnderTheMeters) {
  // The module puts label 40's bitmap where channel 0's was.
  for (int r = 0; r < 14; ++r) {
    for (int half = 0; half < 2; ++half) {
      machine.memory().Write8(
          MakeFar(App().moduleImage.seg, static_cast<uint16_t>(kLabelTable + r * 2 + half)),
          LabelByte(40, r, half));
    }
  }
  constexpr uint16_t kMeterLabels = 48 * 80 + 24;
  RefreshPlayDisplay();
  EXPECT_EQ(Plane(0, kMeterLabels + 5 * 80), 0) << "not drawn while unchanged";
  Shared().labelsChanged = 1;
  NextFrame();
  RefreshPlayDisplay();
  EXPECT_EQ(Shared().labelsChanged, 0);
  for (int r = 0; r < 14; ++r) {
    SCOPED_TRACE(r);
    const auto row = static_cast<uint16_t>(kMeterLabels + r * 80);
    EXPECT_EQ(Plane(0, row), LabelByte(40, r, 0));
    EXPECT_EQ(Plane(0, row + 1), LabelByte(40, r, 1));
    EXPECT_EQ(Plane(0, row + 2 * 15), LabelByte(15, r, 0)) << "the last meter channel";
    EXPECT_EQ(Plane(0, row + 2 * 16), 0) << "no label past the meter channels";
  }
}

TEST_F(RefreshTest, PaddingClearsTheTailOfALongerLine) {
  Shared().lineCount = 1;
  SetStatusLineLayout(1);
  const uint16_t text = static_cast<uint16_t>(App().linePos[0] + 83);
  programs[0] = {0x6A, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0xFE, 0xFE};
  RefreshPlayDisplay();
  EXPECT_TRUE(ShowsText(text, "ABCDEFGHIJ"));

  programs[0] = {0x62, 'X', 'Y', 0xFE, 0xFE};  // shorter, no padding: the tail stays
  NextFrame();
  RefreshPlayDisplay();
  EXPECT_TRUE(ShowsText(text, "XYCDEFGHIJ"));

  programs[0] = {0x81, 0x62, 'X', 'Y', 0xFE, 0xFE};
  NextFrame();
  RefreshPlayDisplay();
  EXPECT_TRUE(ShowsText(text, "XY" + std::string(47, ' ')));
  EXPECT_EQ(LineText().size(), 49u);
}

TEST_F(RefreshTest, LinesAreRebuiltAtMostOncePerFrame) {
  RefreshPlayDisplay();
  const size_t first = calls.size();
  EXPECT_EQ(ArgsOf(kModGetTrackDisplay).size(), 8u);
  RefreshPlayDisplay();  // the same frame: only the time panel may ask the module
  EXPECT_EQ(ArgsOf(kModGetTrackDisplay).size(), 8u);
  EXPECT_EQ(ArgsOf(kModGetTrackNotes).size(), 8u);
  EXPECT_EQ(calls.size(), first);
  NextFrame();
  calls.clear();
  RefreshPlayDisplay();
  EXPECT_EQ(ArgsOf(kModGetTrackDisplay).size(), 8u);
  EXPECT_EQ(ArgsOf(kModGetTempoLoop).size(), 1u);
}

TEST_F(RefreshTest, WithoutLivePlayDataOnlyTheTimePanelIsKept) {
  Shared().moduleFlags = 0;
  for (int i = 0; i < 3; ++i) RefreshPlayDisplay();
  EXPECT_TRUE(ArgsOf(kModGetTrackDisplay).empty());
  EXPECT_TRUE(ArgsOf(kModGetTrackNotes).empty());
  // The counter is never reset, so every call refreshes the panel.
  EXPECT_EQ(ArgsOf(kModGetTempoLoop).size(), 3u);
}

}  // namespace
}  // namespace kavo::testing
