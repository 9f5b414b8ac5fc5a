#include "play/config_screen.h"

#include "pc98/text.h"
#include "play/input_commands.h"
#include "screens_fixture.h"
#include "shell/screens.h"

namespace kavo::testing {
namespace {

class ConfigScreenTest : public ScreensTest {
 protected:
  void Run(std::vector<std::string_view> keys) {
    for (std::string_view key : keys) PushKeys({Key(key)});
    PushKeys({Key("ESC")});
    App().screen = kScreenConfig;
    ConfigScreen();
  }
  // The items the last full redraw asked for (five lines, items past the end not asked).
  std::vector<uint8_t> LastItemsAsked(size_t count) const {
    const std::vector<uint8_t> asked = ArgsOf(kModGetConfigItem);
    return {asked.end() - static_cast<long>(std::min(count, asked.size())), asked.end()};
  }
  // The five lines as DrawText12 draws them from their texts.
  std::vector<uint8_t> ExpectedLines(uint16_t firstItem, uint16_t cursorRow) {
    ClearPlanes();
    for (uint16_t r = 0; r < 5; ++r) {
      std::string text = ConfigText(static_cast<uint8_t>(firstItem + r));
      text.resize(80, ' ');
      DrawText12(static_cast<uint16_t>((340 + 12 * r) * 80), text.c_str(),
                 r == cursorRow ? 0x81 : 1);
    }
    return Rows(340, 60);
  }
};

TEST_F(ConfigScreenTest, ThreeItemsLeaveTwoBlankLinesAndStopAtTheLast) {
  SetConfigItems(3);
  Run({"DOWN", "DOWN", "DOWN"});
  EXPECT_EQ(App().screen, kScreenPlay);
  EXPECT_EQ(TheConfigCursor().configItem, 2);
  EXPECT_EQ(TheConfigCursor().configRow, 2);
  // Entry and two moves redraw items 0-2; the third DOWN redraws nothing.
  EXPECT_EQ(ArgsOf(kModGetConfigItem), (std::vector<uint8_t>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
  const auto shown = Rows(340, 60);
  EXPECT_EQ(shown, ExpectedLines(0, 2));
}

TEST_F(ConfigScreenTest, EightItemsScrollWhenTheCursorWouldLeaveTheLines) {
  SetConfigItems(8);
  Run({"DOWN", "DOWN", "DOWN", "DOWN", "DOWN"});
  EXPECT_EQ(TheConfigCursor().configItem, 5);
  EXPECT_EQ(TheConfigCursor().configRow, 4);
  EXPECT_EQ(LastItemsAsked(5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Rows(340, 60), ExpectedLines(1, 4));
}

TEST_F(ConfigScreenTest, EightItemsScrollBackUpToTheFirst) {
  SetConfigItems(8);
  Run({"DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "UP", "UP", "UP", "UP"});
  EXPECT_EQ(TheConfigCursor().configItem, 1);
  EXPECT_EQ(TheConfigCursor().configRow, 0);
  EXPECT_EQ(LastItemsAsked(5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  calls.clear();
  Run({"DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "UP", "UP", "UP", "UP", "UP", "UP"});
  EXPECT_EQ(TheConfigCursor().configItem, 0);
  EXPECT_EQ(TheConfigCursor().configRow, 0);
  EXPECT_EQ(LastItemsAsked(5), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
  // Entry, five downs and five ups redraw; the sixth up does not.
  EXPECT_EQ(ArgsOf(kModGetConfigItem).size(), 11u * 5u);
  EXPECT_EQ(Rows(340, 60), ExpectedLines(0, 0));
}

TEST_F(ConfigScreenTest, ChangesGoToTheModuleAndRedrawOnlyTheCursorLine) {
  SetConfigItems(4);
  struct Case {
    std::string_view key;
    uint16_t dx;
  };
  for (const Case& c : {Case{"RIGHT", 1}, Case{"LEFT", 2}, Case{"RETURN", 0}}) {
    calls.clear();
    Run({"DOWN", "DOWN", std::string_view(c.key)});
    const auto changes = CallsOf(kModChangeConfigItem);
    ASSERT_EQ(changes.size(), 1u) << c.key;
    EXPECT_EQ(changes[0].argument, 2);
    EXPECT_EQ(changes[0].dx, c.dx);
    // Entry 0-3, two moves 0-3 each, then item 2 alone.
    EXPECT_EQ(ArgsOf(kModGetConfigItem).size(), 13u);
    EXPECT_EQ(ArgsOf(kModGetConfigItem).back(), 2);
  }
  EXPECT_EQ(config_values[2], 1);
}

TEST_F(ConfigScreenTest, F2KeepsTheScreenAndTheCursor) {
  SetConfigItems(8);
  PushKeys({Key("DOWN"), Key("F2"), Key("DOWN")});
  PushKeys({Key("ESC")});
  App().screen = kScreenConfig;
  ConfigScreen();
  EXPECT_EQ(TheConfigCursor().configItem, 2);
  EXPECT_EQ(App().screen, kScreenPlay);
}

struct ConfigKeyCase {
  std::string_view name;
  std::string_view key;
  uint8_t browseScreen;
  uint8_t moduleFlags;
  uint8_t screen;
};
void PrintTo(const ConfigKeyCase& c, std::ostream* os) { *os << c.name; }
class ConfigKeyTest : public ConfigScreenTest,
                      public ::testing::WithParamInterface<ConfigKeyCase> {};

TEST_P(ConfigKeyTest, LeavesForItsScreen) {
  const ConfigKeyCase& c = GetParam();
  SetConfigItems(2);
  Shared().moduleFlags |= c.moduleFlags;
  App().browseScreen = c.browseScreen;
  App().lastCommand = 0x77;
  PushKeys({Key(c.key)});
  App().screen = kScreenConfig;
  ConfigScreen();
  EXPECT_EQ(App().screen, c.screen);
  EXPECT_EQ(App().lastCommand, 0x77);
}
const ConfigKeyCase kConfigKeyCases[] = {
    {"EscapeToPlay", "ESC", kScreenFiler, 0, kScreenPlay},
    {"TabToBrowse", "TAB", kScreenTitles, 0, kScreenTitles},
    {"NferToTitles", "NFER", kScreenFiler, kModuleGivesTitles, kScreenTitles},
    {"NferWithoutTitles", "NFER", kScreenFiler, 0, kScreenFiler},
    {"F10ToInformation", "F10", kScreenFiler, 0, kScreenInformation},
};
INSTANTIATE_TEST_SUITE_P(Keys, ConfigKeyTest, ::testing::ValuesIn(kConfigKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigScreenTest, LongItemTextIsCutToTheLine) {
  SetConfigItems(1);
  on_call = [this](uint8_t code, Regs&) {
    if (code == kModGetConfigItem) machine.memory().WriteString(work1, std::string(300, 'Z'));
  };
  const auto modulePathBefore = App().modulePath;
  DrawConfigLine(0, 0, 1);
  EXPECT_EQ(App().modulePath, modulePathBefore);
  const auto shown = Rows(340, 24);
  ClearPlanes();
  DrawText12(340 * 80, std::string(80, 'Z').c_str(), 1);
  EXPECT_EQ(shown, Rows(340, 24));
}

TEST_F(ConfigScreenTest, GoldenCursorOnAScrolledItem) {
  DrawPlayDisplay();
  SetConfigItems(8);
  config_names = {"Master volume     ", "Reverb level      ", "Chorus level      ",
                  "Tempo (percent)   ", "Transpose         ", "Loop count        ",
                  "Fade-out seconds  ", "Drum channel      "};
  config_values = {100, 40, 0, 100, 0, 2, 8, 10};
  Run({"DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "RIGHT"});
  EXPECT_EQ(TheConfigCursor().configItem, 6);
  ExpectScreenMatchesGolden("config_screen");
}

}  // namespace
}  // namespace kavo::testing
