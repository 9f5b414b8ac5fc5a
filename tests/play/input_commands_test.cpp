#include "play/input_commands.h"

#include "pc98/primitives.h"
#include "pc98/text.h"
#include "screens_fixture.h"

namespace kavo::testing {
namespace {

constexpr uint8_t kShift = Keyboard::kShift;
constexpr uint8_t kCtrl = Keyboard::kCtrl;
constexpr uint8_t kCursorGroup = 7;
constexpr uint8_t kHeldIns = 0x01, kHeldDel = 0x02, kHeldUp = 0x04, kHeldLeft = 0x08,
                  kHeldRight = 0x10, kHeldDown = 0x20;

class ReadCommandTest : public ScreensTest {
 protected:
  uint16_t Read(uint16_t key, uint8_t shift = 0, uint8_t held = 0) {
    machine.keyboard().SetShiftState(shift);
    machine.keyboard().SetKeyGroup(kCursorGroup, held);
    if (key != 0) {
      EXPECT_TRUE(machine.keyboard().PushKey(key));
    }
    return ReadCommand();
  }
  // The arrows' bytes in plane B: rows 72-75 of byte columns 78 and 79.
  std::vector<uint8_t> Arrows() {
    std::vector<uint8_t> bytes;
    for (int r = 72; r < 76; ++r) {
      for (int c = 78; c < 80; ++c) {
        bytes.push_back(machine.memory().Read8(MakeFar(kPlaneBSeg, VramPosition(r, c))));
      }
    }
    return bytes;
  }
  static std::vector<uint8_t> ArrowBytes(bool up, bool down) {
    const uint8_t upRows[4] = {0x18, 0x3C, 0x7E, 0xFF};
    const uint8_t downRows[4] = {0xFF, 0x7E, 0x3C, 0x18};
    std::vector<uint8_t> bytes;
    for (int r = 0; r < 4; ++r) {
      bytes.push_back(up ? upRows[r] : 0);
      bytes.push_back(down ? downRows[r] : 0);
    }
    return bytes;
  }
  // Plane B of the 28 label columns, rows 48-61.
  std::vector<uint8_t> LabelArea() {
    std::vector<uint8_t> bytes;
    for (int r = 48; r < 62; ++r) {
      for (int c = 24; c < 80; ++c) {
        bytes.push_back(machine.memory().Read8(MakeFar(kPlaneBSeg, VramPosition(r, c))));
      }
    }
    return bytes;
  }
  // Label bitmap n: 14 rows of the bytes n and ~n.
  void WriteLabelTable() {
    for (int n = 0; n < 64; ++n) {
      for (int r = 0; r < 14; ++r) {
        const auto at = static_cast<uint16_t>(kLabelTable + n * 28 + r * 2);
        machine.memory().Write8(Module(at), static_cast<uint8_t>(n));
        machine.memory().Write8(Module(at + 1), static_cast<uint8_t>(~n));
      }
    }
    SetChannelLabelTable(kLabelTable, App().moduleImage.seg);
  }
  uint8_t LabelShown(int column) {
    return machine.memory().Read8(MakeFar(kPlaneBSeg, VramPosition(48, 24 + 2 * column)));
  }
};

TEST_F(ReadCommandTest, NoKeyAndShiftUpGivesNoneWithoutARead) {
  WatchKeyboardBios();
  EXPECT_EQ(Read(0), CmdNone);
  EXPECT_EQ(bios_calls[0x01], 1);
  EXPECT_EQ(bios_calls[0x00], 0);
  EXPECT_EQ(bios_calls[0x02], 1);
  EXPECT_EQ(bios_calls[0x04], 1);
}

TEST_F(ReadCommandTest, AWaitingKeyIsReadOnce) {
  WatchKeyboardBios();
  EXPECT_EQ(Read(Key("A")), Key("A"));
  EXPECT_EQ(bios_calls[0x00], 1);
  EXPECT_EQ(machine.keyboard().buffered(), 0u);
}

struct KeyCase {
  std::string_view name;
  uint16_t key;
  uint8_t shift;
  uint8_t held;
  uint16_t command;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTableTest : public ReadCommandTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTableTest, GivesItsCommand) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(Read(c.key, c.shift, c.held), c.command);
}

const KeyCase kKeyCases[] = {
    {"Up", 0x3A00, 0, 0, CmdUp},
    {"Right", 0x3C00, 0, 0, CmdRight},
    {"Down", 0x3D00, 0, 0, CmdDown},
    {"Left", 0x3B00, 0, 0, CmdLeft},
    {"RollUp", 0x3600, 0, 0, CmdNextPage},
    {"RollDown", 0x3700, 0, 0, CmdPrevPage},
    {"Space", 0x3420, 0, 0, CmdSpace},
    {"Return", 0x1C0D, 0, 0, CmdExecute},
    {"CtrlReturn", 0x1C0D, kCtrl, 0, CmdExecute},
    {"Esc", 0x001B, 0, 0, CmdEscape},
    {"ShiftEscIsRaw", 0x001B, kShift, 0, 0x001B},
    {"CtrlEscIsRaw", 0x001B, kCtrl, 0, 0x001B},
    {"Tab", 0x0F09, 0, 0, CmdToggleScreen},
    {"Xfer", 0x3500, 0, 0, CmdToggleScreen},
    {"Nfer", 0x5100, 0, 0, CmdToggleList},
    {"Bs", 0x0E08, 0, 0, CmdParentDir},
    {"ShiftRollUp", 0x3600, kShift, 0, CmdTrackScrollDown},
    {"ShiftRollDown", 0x3700, kShift, 0, CmdTrackScrollUp},
    {"CtrlRollUpPages", 0x3600, kCtrl, 0, CmdNextPage},
    {"Home", 0x3E00, 0, 0, CmdModuleKey},
    {"Ins", 0x3800, 0, 0, CmdMeterScrollLeft},
    {"Del", 0x3900, 0, 0, CmdMeterScrollRight},
    {"ScanBit7IgnoredForTheTable", 0xBA00, 0, 0, CmdUp},
    {"ShiftF1IsRawUnmasked", 0x8200, kShift, 0, 0x8200},
    {"LetterIsRaw", 0x1D61, 0, 0, 0x1D61},
    {"HeldKeysNeedShift", 0, 0, kHeldDown, CmdNone},
    {"ShiftHeldDown", 0, kShift, kHeldDown, CmdDown},
    {"ShiftHeldUp", 0, kShift, kHeldUp, CmdUp},
    {"ShiftHeldLeftOverRight", 0, kShift, kHeldRight | kHeldLeft, CmdLeft},
    {"ShiftHeldInsOverLeft", 0, kShift, kHeldIns | kHeldLeft, CmdMeterScrollLeft},
    {"ShiftHeldDelOverIns", 0, kShift, kHeldIns | kHeldDel | kHeldUp, CmdMeterScrollRight},
    {"ShiftHeldKeyOverridesKeyWord", 0x1D41, kShift, kHeldRight, CmdRight},
    {"HomeAndHelpBitsUnused", 0, kShift, 0xC0, CmdNone},
};
INSTANTIATE_TEST_SUITE_P(Keys, KeyTableTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadCommandTest, ShiftAndHeldDownArrowGiveDownOnEveryCall) {
  WatchKeyboardBios();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Read(0, kShift, kHeldDown), CmdDown) << i;
  EXPECT_EQ(bios_calls[0x00], 0);
}

TEST_F(ReadCommandTest, TrackScrollWithNothingToScrollChangesNothing) {
  App().trackScrollMax = 0;
  const auto before = Arrows();
  EXPECT_EQ(Read(0x3600, kShift), CmdTrackScrollDown);
  EXPECT_EQ(App().trackScroll, 0);
  EXPECT_EQ(Arrows(), before);
}

TEST_F(ReadCommandTest, TrackScrollStopsAtBothEndsAndRedrawsTheArrows) {
  App().trackScrollMax = 2;
  struct Step {
    uint16_t key;
    uint16_t command;
    uint8_t scroll;
    bool up, down;
  };
  const Step steps[] = {
      {0x3600, CmdTrackScrollDown, 1, true, true},  {0x3600, CmdTrackScrollDown, 2, true, false},
      {0x3600, CmdTrackScrollDown, 2, true, false}, {0x3700, CmdTrackScrollUp, 1, true, true},
      {0x3700, CmdTrackScrollUp, 0, false, true},   {0x3700, CmdTrackScrollUp, 0, false, true},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Read(s.key, kShift), s.command);
    EXPECT_EQ(App().trackScroll, s.scroll);
    EXPECT_EQ(Arrows(), ArrowBytes(s.up, s.down)) << int(s.scroll);
  }
}

TEST_F(ReadCommandTest, HomeWithoutTheModuleFunctionDoesNothing) {
  const auto before = Rows(69, 8);
  EXPECT_EQ(Read(0x3E00), CmdModuleKey);
  EXPECT_TRUE(CallsOf(kModSwitchMode).empty());
  EXPECT_EQ(Rows(69, 8), before);
}

TEST_F(ReadCommandTest, HomeSwitchesTheModuleModeAndDrawsItsText) {
  Shared().moduleFlags = kModuleHomeFunction;
  on_call = [this](uint8_t code, Regs&) {
    if (code == kModSwitchMode) SetModuleText(kHomeText, "MODE B");
  };
  EXPECT_EQ(Read(0x3E00), CmdModuleKey);
  EXPECT_EQ(CallsOf(kModSwitchMode).size(), 1u);
  const auto shown = Rows(69, 8);
  ClearPlanes();
  DrawText8(0x1593, "MODE B", 13);
  EXPECT_EQ(shown, Rows(69, 8));
}

TEST_F(ReadCommandTest, MeterWindowNeedsMoreThan28Channels) {
  WriteLabelTable();
  Shared().meterChannelCount = 28;
  const auto before = LabelArea();
  EXPECT_EQ(Read(0x3900), CmdMeterScrollRight);
  EXPECT_EQ(Shared().meterFirstChannel, 0);
  EXPECT_EQ(Read(0x3800), CmdMeterScrollLeft);
  EXPECT_EQ(Shared().meterFirstChannel, 0);
  EXPECT_EQ(LabelArea(), before);
}

TEST_F(ReadCommandTest, MeterWindowMovesOneChannelWithinItsLimitsAndRedrawsAllLabels) {
  WriteLabelTable();
  Shared().meterChannelCount = 30;
  const uint8_t expected[] = {1, 2, 2};
  for (uint8_t first : expected) {
    Read(0x3900);
    EXPECT_EQ(Shared().meterFirstChannel, first);
  }
  for (int i = 0; i < 28; ++i) EXPECT_EQ(LabelShown(i), 2 + i) << i;
  Read(0, kShift, kHeldIns);
  Read(0, kShift, kHeldIns);
  Read(0, kShift, kHeldIns);
  EXPECT_EQ(Shared().meterFirstChannel, 0);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(LabelShown(i), i) << i;
}

}  // namespace
}  // namespace kavo::testing
