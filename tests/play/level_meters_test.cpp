#include "play/level_meters.h"

#include "pc98/vsync.h"
#include "play_fixture.h"

namespace kavo::testing {
namespace {

constexpr int kB = 0, kR = 1, kG = 2, kI = 3;

class LevelMetersTest : public PlayTest {
 protected:
  uint8_t* Record(int k) { return App().meterData.data() + 3 * k; }
  void SetRecord(int k, uint8_t bar, uint8_t level, uint8_t knob) {
    Record(k)[0] = bar;
    Record(k)[1] = level;
    Record(k)[2] = knob;
  }
  // Lit steps of a column in a plane, bottom (step 1) first, as a string of '#' and '.'.
  std::string Steps(int plane, int column) {
    std::string steps;
    for (int step = 1; step <= 16; ++step) {
      const auto at = static_cast<uint16_t>(24 + 2 * column + (16 - step) * 160);
      const int word = Plane(plane, at) | Plane(plane, static_cast<uint16_t>(at + 1)) << 8;
      steps += word == kLitStep ? '#' : word == 0 ? '.' : '?';
    }
    return steps;
  }
  static std::string Lit(int from, int to) {
    std::string steps(16, '.');
    for (int s = from; s <= to; ++s) steps[static_cast<size_t>(s - 1)] = '#';
    return steps;
  }
  // One frame drawn with no fall.
  void Draw() {
    ResetFrameCounter(2);
    DrawLevelMeters();
  }
  void FillPlanes(uint8_t value) {
    for (int p = 0; p < 4; ++p) {
      machine.memory().Fill(MakeFar(kPlaneSegments[static_cast<size_t>(p)], 0), 0x8000, value);
    }
  }
  // Whether a VRAM byte lies in the meter columns (rows 0-30) or the knobs (rows 32-46).
  static bool InMeterArea(uint32_t offset, int columns) {
    const uint32_t row = offset / 80, col = offset % 80;
    return row <= 46 && col >= 24 && col < 24u + 2 * columns;
  }
};

TEST_F(LevelMetersTest, BarsAndMarkers) {
  struct Case {
    std::string_view name;
    uint8_t bar, level;
    std::string bars, marker;
    uint8_t storedBar;
    std::string nextBars;
  };
  const Case cases[] = {
      {"bar drops to the level", 5, 2, Lit(1, 6), Lit(3, 3), 2, Lit(1, 2)},
      {"bar 0 and level 0", 0, 0, Lit(0, -1), Lit(1, 1), 0, Lit(0, -1)},
      {"no bar", 0xFF, 9, Lit(0, -1), Lit(10, 10), 0xFF, Lit(0, -1)},
      {"level on the bar", 7, 7, Lit(1, 7), Lit(8, 8), 7, Lit(1, 7)},
      {"level above the bar", 3, 15, Lit(1, 4), Lit(16, 16), 3, Lit(1, 4)},
      {"full bar", 15, 0x1F, Lit(1, 16), Lit(16, 16), 15, Lit(1, 16)},
      {"bar above 15 is drawn full", 200, 250, Lit(1, 16), Lit(11, 11), 200, Lit(1, 16)},
      {"level byte above 15 and no bar", 0xFF, 0xFF, Lit(0, -1), Lit(16, 16), 0xFF, Lit(0, -1)},
  };
  Shared().meterChannelCount = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRecord(0, c.bar, c.level, 0);
    Draw();
    EXPECT_EQ(Steps(kI, 0), c.bars);
    EXPECT_EQ(Steps(kG, 0), c.marker);
    EXPECT_EQ(Record(0)[0], c.storedBar);
    Draw();
    EXPECT_EQ(Steps(kI, 0), c.nextBars);
    EXPECT_EQ(Steps(kG, 0), c.marker);
  }
}

TEST_F(LevelMetersTest, KnobsShowTheirGlyphAndHighlight) {
  Shared().meterChannelCount = 28;
  FillPlanes(0x5A);
  for (int k = 0; k < 28; ++k) {
    const auto knob = static_cast<uint8_t>((k % 10) | (k >= 10 && k < 20 ? 0x80 : 0));
    SetRecord(k, 0xFF, 0, knob);
  }
  SetRecord(20, 0xFF, 0, 0x7F);  // outside the table: the last glyph
  SetRecord(21, 0xFF, 0, 0x85);  // glyph 5, highlighted
  Draw();
  for (int k = 0; k < 28; ++k) {
    SCOPED_TRACE(k);
    const int glyph = k == 20 ? 9 : k == 21 ? 5 : k % 10;
    const bool highlight = (k >= 10 && k < 20) || k == 21;
    for (int r = 0; r < 15; ++r) {
      const auto at = static_cast<uint16_t>(0x0A18 + 2 * k + 80 * r);
      const uint16_t row = KnobGlyphs[static_cast<size_t>(glyph)][static_cast<size_t>(r)];
      EXPECT_EQ(Plane(kR, at), row >> 8);
      EXPECT_EQ(Plane(kR, at + 1), row & 0xFF);
      EXPECT_EQ(Plane(kB, at), highlight ? row >> 8 : 0);
      EXPECT_EQ(Plane(kG, at), 0x5A);  // planes G and I untouched
      EXPECT_EQ(Plane(kI, at + 1), 0x5A);
    }
  }
}

TEST_F(LevelMetersTest, TenChannelsDrawTenColumns) {
  Shared().meterChannelCount = 10;
  FillPlanes(0x33);
  for (int k = 0; k < 10; ++k) SetRecord(k, 4, 4, 3);
  const std::vector<uint8_t> before = Planes();
  Draw();
  const std::vector<uint8_t> after = Planes();
  int outside = 0;
  for (uint32_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i] && !InMeterArea(i % 32000, 10)) ++outside;
  }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(Steps(kI, 9), Lit(1, 4));
}

// Records and counts outside the module's rules: nothing is read or written past the 64
// records, and nothing is drawn outside the meter area.
TEST_F(LevelMetersTest, HostileRecordsStayInsideTheirBuffers) {
  struct Case {
    std::string_view name;
    uint8_t channels, first;
    int drawnColumns;
  };
  const Case cases[] = {
      {"255 channels", 255, 0, 28},
      {"window past the records", 255, 250, 0},
      {"window reaching past the records", 64, 50, 14},
      {"window past the count", 20, 40, 20},
  };
  AppState& app = App();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shared().meterChannelCount = c.channels;
    Shared().meterFirstChannel = c.first;
    for (int k = 0; k < 64; ++k) SetRecord(k, 0xFE, 0xFE, 0xFF);
    app.pathBuf.fill(0x5A);  // the field after meterData
    FillPlanes(0x33);
    const std::vector<uint8_t> before = Planes();
    ResetFrameCounter(2);
    DrawLevelMeters();
    const std::vector<uint8_t> after = Planes();
    int outside = 0, inside = 0;
    for (uint32_t i = 0; i < after.size(); ++i) {
      if (after[i] == before[i]) continue;
      ++(InMeterArea(i % 32000, c.drawnColumns) ? inside : outside);
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(inside > 0, c.drawnColumns > 0);
    EXPECT_EQ(std::count(app.pathBuf.begin(), app.pathBuf.end(), 0x5A), 128);
  }
}

// Meters that show the same from frame to frame are drawn again where anything else has
// written over them since.
TEST_F(LevelMetersTest, UnchangedMetersAreDrawnAgainOverAnotherWrite) {
  constexpr uint16_t kBarStep1 = 24 + 15 * 160;  // column 0, step 1
  constexpr uint16_t kKnobRow7 = 0x0A18 + 80 * 7;
  struct Case {
    std::string_view name;
    void (*disturb)(Machine&);
  };
  const Case cases[] = {
      {"nothing", [](Machine&) {}},
      {"a host store", [](Machine& m) { m.memory().Write8(MakeFar(0xE000, kBarStep1), 0); }},
      {"module code's store",
       [](Machine& m) {
         m.memory().CopyIn(MakeFar(0x5000, 0), std::vector<uint8_t>{0x26, 0x88, 0x05, 0xCB});
         Regs regs;  // mov [es:di],al with AL 0
         regs.es = 0xB000;
         regs.di = kKnobRow7;
         ASSERT_TRUE(m.FarCall(MakeFar(0x5000, 0), regs).ok());
       }},
      {"a charger write",
       [](Machine& m) {
         m.ports().Out8(0x7C, 0x80);  // TDW, tiles 0
         m.display().WriteVram(0xA800, kBarStep1, 0);
         m.ports().Out8(0x7C, 0x00);
       }},
  };
  Shared().meterChannelCount = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRecord(0, 3, 3, 3);  // the level on the bar: the same every frame
    for (int i = 0; i < 3; ++i) Draw();
    c.disturb(machine);
    Draw();
    EXPECT_EQ(Steps(kI, 0), Lit(1, 3));
    EXPECT_EQ(Steps(kG, 0), Lit(4, 4));
    EXPECT_EQ(Plane(kR, kKnobRow7), KnobGlyphs[3][7] >> 8);
  }
}

class MeterFramesTest : public LevelMetersTest {
 protected:
  void SetUp() override {
    LevelMetersTest::SetUp();
    InstallVsyncHandler();
  }
  void TearDown() override {
    RemoveVsyncHandler();
    LevelMetersTest::TearDown();
  }
  void Frames(int n) { machine.RunFor(n * Machine::kVsyncPeriodNs); }
};

TEST_F(MeterFramesTest, FortyChannelsWithTheWindowAtTwelve) {
  Shared().meterChannelCount = 40;
  Shared().meterFirstChannel = 12;
  for (int k = 0; k < 40; ++k) SetRecord(k, 15, 15, static_cast<uint8_t>(k % 10));
  const int before = static_cast<int>(ArgsOf(kModFrame).size());
  Frames(1);
  ASSERT_EQ(ArgsOf(kModFrame).size(), before + 1u);
  // Columns show records 12-39; every record falls, shown or not.
  for (int i = 0; i < 28; ++i) EXPECT_EQ(Steps(kI, i), Lit(1, 15)) << i;
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(Plane(kR, static_cast<uint16_t>(0x0A18 + 2 * i + 80 * 7)),
              KnobGlyphs[static_cast<size_t>((12 + i) % 10)][7] >> 8);
  }
  std::vector<int> bars;
  for (int f = 0; f < 6; ++f) {
    bars.push_back(Record(0)[0]);
    EXPECT_EQ(Record(39)[0], Record(0)[0]);
    EXPECT_EQ(Record(12)[0], Record(0)[0]);
    Frames(1);
  }
  // One step every second frame.
  EXPECT_EQ(bars, (std::vector<int>{14, 14, 13, 13, 12, 12}));
  EXPECT_EQ(Steps(kI, 0), Lit(1, 13));  // drawn from bar 12, before that frame's fall
  Frames(40);
  EXPECT_EQ(Record(0)[0], kNoBar);
  EXPECT_EQ(Record(39)[0], kNoBar);
  EXPECT_EQ(Steps(kI, 27), Lit(0, -1));
  EXPECT_EQ(Steps(kG, 27), Lit(16, 16));
}

TEST_F(MeterFramesTest, MetersWaitWhileDrawingIsBusyOrTheModuleHasNoLiveData) {
  Shared().meterChannelCount = 1;
  SetRecord(0, 5, 5, 0);
  DrawingBusy() = 1;
  Frames(1);
  EXPECT_EQ(Steps(kG, 0), Lit(0, -1));
  EXPECT_EQ(Record(0)[0], 5);
  DrawingBusy() = 0;
  Shared().moduleFlags = 0;
  Frames(1);
  EXPECT_EQ(Steps(kG, 0), Lit(0, -1));
  Shared().moduleFlags = kModuleLivePlayData;
  Frames(1);
  EXPECT_EQ(Steps(kG, 0), Lit(6, 6));
  // The counter kept counting meanwhile: this first drawn frame falls at once.
  EXPECT_EQ(Record(0)[0], 4);
}

}  // namespace
}  // namespace kavo::testing
