/*
 * Passes key codes straight to the two key handlers and checks the results: the screen selected,
 * the module calls sent and whether the play clock was reset. Function keys and channel keys each
 * run through a table of cases, and the calls expected of a channel key are computed from its
 * case. The module call log is the shared evidence; where the clock has been running, calls made
 * at interrupt time are filtered out of it.
 */
#include "play/play_control.h"

#include "play/input_commands.h"
#include "play/play_clock.h"
#include "screens_fixture.h"

namespace kavo::testing {
namespace {

constexpr uint8_t kShift = Keyboard::kShift;
constexpr uint8_t kNoCall = 0xFF;

class PlayControlTest : public ScreensTest {
 protected:
  // The play clock, counting: the module's ticks count as play time.
  void RunPlayClock() {
    // The clock has to be above 0 before a key is sent, otherwise a later reading of 0 would not
    // prove a reset. A failed ASSERT returns from this helper only, not from the test that called
    // it.
    InstallPlayClock();
    machine.RunFor(500'000'000);
    ASSERT_GT(ReadPlayClock(), 0u);
  }
  // The module calls made by the main line (the interrupt-time entries left out).
  std::vector<ModuleCall> MainLineCalls() const {
    std::vector<ModuleCall> out;
    for (const ModuleCall& c : calls) {
      // The number of frame and tick calls depends on elapsed time, so a key's own calls can be
      // counted exactly only without them.
      if (c.code != kModFrame && c.code != kModTick) out.push_back(c);
    }
    return out;
  }
};

struct FunctionKeyCase {
  std::string_view name;
  uint16_t key;
  uint8_t moduleFlags;
  uint8_t configItems;
  uint8_t screen;  // afterwards; the screen starts at kScreenFiler
  uint8_t code;    // module function called, or kNoCall
  bool clockReset;
};
void PrintTo(const FunctionKeyCase& c, std::ostream* os) { *os << c.name; }

class FunctionKeyTest : public PlayControlTest,
                        public ::testing::WithParamInterface<FunctionKeyCase> {};

TEST_P(FunctionKeyTest, CarriesOutItsAction) {
  const FunctionKeyCase& c = GetParam();
  Shared().moduleFlags = c.moduleFlags;
  Shared().configItemCount = c.configItems;
  App().screen = kScreenFiler;
  RunPlayClock();
  calls.clear();
  HandleFunctionKey(c.key);
  // The clock is stopped before it is read, so no later tick can raise the 0 left by a restart.
  RemovePlayClock();
  EXPECT_EQ(App().screen, c.screen);
  const auto made = MainLineCalls();
  if (c.code == kNoCall) {
    EXPECT_TRUE(made.empty());
  } else {
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].code, c.code);
    // The module's keys are told the scan code pressed.
    const bool module_key = c.code >= kModKeyF7 && c.code <= kModKeyF9;
    EXPECT_EQ(made[0].argument, module_key ? c.key >> 8 : 0);
  }
  EXPECT_EQ(ReadPlayClock() == 0, c.clockReset);
}

// F2 opens the configuration only with both the module flag and at least one item. Ctrl still lets
// F7 to F9 through to the module, but with F1, F6 or F10 it does nothing.
const FunctionKeyCase kFunctionKeyCases[] = {
    {"L", 0x256C, 0, 0, kScreenDrive, kNoCall, false},
    {"F1", 0x6200, 0, 0, kScreenDrive, kNoCall, false},
    {"ShiftF1", 0x8200, 0, 0, kScreenDrive, kNoCall, false},
    {"F2WithItems", 0x6300, kModuleConfigItems, 3, kScreenConfig, kNoCall, false},
    {"ShiftF2WithItems", 0x8300, kModuleConfigItems, 1, kScreenConfig, kNoCall, false},
    {"F2WithoutTheFlag", 0x6300, 0, 3, kScreenFiler, kNoCall, false},
    {"F2WithoutItems", 0x6300, kModuleConfigItems, 0, kScreenFiler, kNoCall, false},
    {"F3", 0x6400, 0, 0, kScreenFiler, kNoCall, false},
    {"F4", 0x6500, 0, 0, kScreenFiler, kNoCall, false},
    {"F5", 0x6600, 0, 0, kScreenFiler, kNoCall, false},
    {"F6Restarts", 0x6700, 0, 0, kScreenFiler, kModRestart, true},
    {"ShiftF6Restarts", 0x8700, 0, 0, kScreenFiler, kModRestart, true},
    {"F7", 0x6800, 0, 0, kScreenFiler, kModKeyF7, false},
    {"ShiftF7", 0x8800, 0, 0, kScreenFiler, kModKeyF7, false},
    {"F8", 0x6900, 0, 0, kScreenFiler, kModKeyF8, false},
    {"ShiftF8", 0x8900, 0, 0, kScreenFiler, kModKeyF8, false},
    {"F9", 0x6A00, 0, 0, kScreenFiler, kModKeyF9, false},
    {"ShiftF9", 0x8A00, 0, 0, kScreenFiler, kModKeyF9, false},
    {"F10", 0x6B00, 0, 0, kScreenInformation, kNoCall, false},
    {"ShiftF10", 0x8B00, 0, 0, kScreenInformation, kNoCall, false},
    {"CtrlF1", 0x9200, 0, 0, kScreenFiler, kNoCall, false},
    {"CtrlF6", 0x9700, 0, 0, kScreenFiler, kNoCall, false},
    {"CtrlF7", 0x9800, 0, 0, kScreenFiler, kModKeyF7, false},
    {"CtrlF8", 0x9900, 0, 0, kScreenFiler, kModKeyF8, false},
    {"CtrlF9", 0x9A00, 0, 0, kScreenFiler, kModKeyF9, false},
    {"CtrlF10", 0x9B00, 0, 0, kScreenFiler, kNoCall, false},
    {"CommandCode", CmdDown, 0, 0, kScreenFiler, kNoCall, false},
    {"None", CmdNone, 0, 0, kScreenFiler, kNoCall, false},
};
// The case names become part of the test names, so they must be unique and hold only letters and
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Keys, FunctionKeyTest, ::testing::ValuesIn(kFunctionKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayControlTest, CommandCodesAreNeitherFunctionNorChannelKeys) {
  // Command codes and key codes share one 16-bit type, so each handler must ignore the whole
  // command range by itself.
  for (uint16_t command = CmdNone; command <= CmdMeterScrollRight; ++command) {
    App().screen = kScreenFiler;
    HandleFunctionKey(command);
    HandleChannelKey(command);
    EXPECT_EQ(App().screen, kScreenFiler) << command;
  }
  EXPECT_TRUE(calls.empty());
}

struct ChannelCase {
  std::string_view name;
  std::string_view key;
  uint8_t shift;
  int channel;  // -2 toggle all, -1 all on, else the channel
};
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class ChannelKeyTest : public PlayControlTest, public ::testing::WithParamInterface<ChannelCase> {};

// DX of each ModChannelSwitch call the key should send.
std::vector<uint16_t> ExpectedSwitches(const ChannelCase& c) {
  // DX holds the mode in its high byte and the channel in its low byte.
  std::vector<uint16_t> dx;
  // Negative channels are handled before Shift is looked at, because Shift makes no difference to
  // the two keys for all channels.
  if (c.channel < 0) {
    const uint16_t mode = c.channel == -2 ? kChannelToggle : kChannelOn;
    for (uint16_t j = 0; j < 32; ++j) dx.push_back(static_cast<uint16_t>(mode << 8 | j));
  } else if (c.shift & kShift) {
    // Solo is sent as 32 switches: Shift+1 turns channel 0 on and 1-31 off. Channel 32 equals no j
    // here, so Shift+X sends 32 offs and not a single on.
    for (int j = 0; j < 32; ++j)
      dx.push_back(static_cast<uint16_t>((j == c.channel ? kChannelOn : kChannelOff) << 8 | j));
  } else {
    dx.push_back(static_cast<uint16_t>(kChannelToggle << 8 | c.channel));
  }
  return dx;
}

TEST_P(ChannelKeyTest, SendsItsSwitches) {
  const ChannelCase& c = GetParam();
  // The shift state is set on the keyboard and also used to make the key code, so both sources
  // agree whichever one the handler reads.
  machine.keyboard().SetShiftState(c.shift);
  HandleChannelKey(Key(c.key, c.shift));
  std::vector<uint16_t> sent;
  for (const ModuleCall& call : calls) {
    ASSERT_EQ(call.code, kModChannelSwitch);
    EXPECT_EQ(call.argument, 0);
    sent.push_back(call.dx);
  }
  EXPECT_EQ(sent, ExpectedSwitches(c));
}

const ChannelCase kChannelCases[] = {
    {"OneToggles", "1", 0, 0},
    {"ShiftOneSolos", "1", kShift, 0},
    {"Minus", "-", 0, 10},
    {"Keypad0", "KP0", 0, 11},
    {"KeypadPeriod", "KPPERIOD", 0, 13},
    {"Keypad5", "KP5", 0, 18},
    {"LetterI", "I", 0, 18},
    {"LetterT", "T", 0, 15},
    {"Keypad9", "KP9", 0, 22},
    {"LetterQ", "Q", 0, 11},
    {"LeftBracket", "[", 0, 22},
    {"LetterA", "A", 0, 23},
    {"LetterK", "K", 0, 30},
    {"LetterX", "X", 0, 32},
    {"ShiftXSwitchesTheFirst32Off", "X", kShift, 32},
    {"Slash", "/", 0, 40},
    {"CaretTogglesAll", "^", 0, -2},
    {"ShiftCaretTogglesAll", "^", kShift, -2},
    {"YenSwitchesAllOn", "YEN", 0, -1},
    {"ShiftYenSwitchesAllOn", "YEN", kShift, -1},
};
INSTANTIATE_TEST_SUITE_P(Keys, ChannelKeyTest, ::testing::ValuesIn(kChannelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayControlTest, KeysOutsideTheChannelTableSendNothing) {
  // L selects the drive screen as a function key, so it must not switch a channel as well.
  for (std::string_view key : {"L", "ESC", "RETURN", "F1", "KPPLUS", "SPACE", "]"}) {
    HandleChannelKey(Key(key));
  }
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace kavo::testing
