/*
 * Runs the module information screen from a prepared key queue and checks what it draws, where
 * each key leads and what it leaves behind for the next screen. Text tests save the rows the
 * screen drew, clear the planes, draw the expected text with the plain text routines and compare
 * the two. Since the planes serve for both pictures, the snapshot has to come before the clearing.
 */
#include "pc98/text.h"
#include "play/input_commands.h"
#include "screens_fixture.h"
#include "shell/screens.h"

namespace kavo::testing {
namespace {

// ［使用モジュール情報］
constexpr const char* kHeader =
    "\x81\x6D\x8E\x67\x97\x70\x83\x82\x83\x57\x83\x85\x81\x5B\x83\x8B\x8F\xEE\x95\xF1\x81\x6E";

class ModuleInfoScreenTest : public ScreensTest {
 protected:
  // The keys are queued before the screen starts, because it handles them in its own loop and
  // returns once one of them leaves. The last key in the list must therefore be a leaving key.
  void Run(std::initializer_list<uint16_t> keys) {
    PushKeys(keys);
    App().screen = kScreenInformation;
    ModuleInfoScreen();
  }
};

TEST_F(ModuleInfoScreenTest, EmptyTextShowsTheHeaderAndTwoBlankLines) {
  // Rows 324-339 belong to the screen shown before.
  machine.memory().Fill(MakeFar(kPlaneBSeg, VramPosition(324, 0)), 16 * 80, 0xAA);
  const auto header = Rows(324, 16);
  // A second pattern fills rows 340 to 399, so any row the screen fails to overwrite or blank
  // shows up in the comparison.
  machine.memory().Fill(MakeFar(kPlaneBSeg, VramPosition(340, 0)), 60 * 80, 0x55);
  Run({Key("ESC")});
  EXPECT_EQ(Rows(324, 16), header);
  const auto shown = Rows(340, 60);
  ClearPlanes();
  // The three offsets are rows 341, 361 and 381 at 80 bytes a row: the header line and two text
  // lines, 20 rows apart.
  DrawLargeText(0x6A90, kHeader, 1);
  DrawLargeText(0x70D0, std::string(80, ' ').c_str(), 1);
  DrawLargeText(0x7710, std::string(80, ' ').c_str(), 1);
  EXPECT_EQ(shown, Rows(340, 60));
}

TEST_F(ModuleInfoScreenTest, TextBeyondTwoLinesIsNotShown) {
  // A carriage return ends a line. The third line would have no place below row 381, and the
  // comparison runs to row 399 to show that nothing of it appears.
  SetModuleText(kInfoText, "First line\rSecond line\rThird line");
  Run({Key("ESC")});
  const auto shown = Rows(361, 39);
  ClearPlanes();
  DrawLargeText(0x70D0, (std::string("First line") + std::string(70, ' ')).c_str(), 1);
  DrawLargeText(0x7710, (std::string("Second line") + std::string(69, ' ')).c_str(), 1);
  EXPECT_EQ(shown, Rows(361, 39));
}

// browseScreen and moduleFlags are set before the key is handled; screen is the one expected
// afterwards.
struct InfoKeyCase {
  std::string_view name;
  std::string_view key;
  uint8_t browseScreen;
  uint8_t moduleFlags;
  uint8_t screen;
};
void PrintTo(const InfoKeyCase& c, std::ostream* os) { *os << c.name; }
class InfoKeyTest : public ModuleInfoScreenTest,
                    public ::testing::WithParamInterface<InfoKeyCase> {};

TEST_P(InfoKeyTest, LeavesForItsScreen) {
  const InfoKeyCase& c = GetParam();
  App().browseScreen = c.browseScreen;
  Shared().moduleFlags = c.moduleFlags;
  Run({Key(c.key)});
  EXPECT_EQ(App().screen, c.screen);
}
// NFER goes to the other list: from the filer to the titles if the module gives them, and from the
// titles back to the filer. UP, LEFT and XFER go to whichever list browseScreen names.
const InfoKeyCase kInfoKeyCases[] = {
    {"EscapeToPlay", "ESC", kScreenFiler, 0, kScreenPlay},
    {"UpToFiler", "UP", kScreenFiler, 0, kScreenFiler},
    {"LeftToTitleList", "LEFT", kScreenTitles, 0, kScreenTitles},
    {"XferToBrowse", "XFER", kScreenTitles, 0, kScreenTitles},
    {"NferToTitlesWhenTheModuleGivesThem", "NFER", kScreenFiler, kModuleGivesTitles, kScreenTitles},
    {"NferToFilerWithoutTitles", "NFER", kScreenFiler, 0, kScreenFiler},
    {"NferFromTitlesToFiler", "NFER", kScreenTitles, kModuleGivesTitles, kScreenFiler},
    {"F1ToDrives", "F1", kScreenFiler, 0, kScreenDrive},
};
INSTANTIATE_TEST_SUITE_P(Keys, InfoKeyTest, ::testing::ValuesIn(kInfoKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleInfoScreenTest, F10ChangesNothingAndReturnRestarts) {
  // F10 selects the screen already shown, so the loop goes on to the later keys. RETURN restarts
  // the music without leaving, and ESC ends the run.
  Run({Key("F10"), Key("ROLLUP"), Key("SPACE"), Key("RETURN"), Key("ESC")});
  EXPECT_EQ(App().screen, kScreenPlay);
  EXPECT_EQ(CallsOf(kModRestart).size(), 1u);
  EXPECT_EQ(App().lastCommand, CmdEscape);
}

TEST_F(ModuleInfoScreenTest, CursorKeyIsKeptForTheBrowseScreen) {
  App().browseScreen = kScreenFiler;
  Run({Key("DOWN")});
  EXPECT_EQ(App().screen, kScreenFiler);
  // The command survives the change of screen, so the browse screen can still act on the key that
  // opened it.
  EXPECT_EQ(App().lastCommand, CmdDown);
}

TEST_F(ModuleInfoScreenTest, Golden) {
  // The information screen leaves the upper part of the display alone, so that part is drawn first
  // to give a complete picture.
  DrawPlayDisplay();
  // ＫＡＶＯ試験用モジュール　Ver.1.00, CR, then a line of ASCII with a TAB.
  SetModuleText(kInfoText,
                "\x82\x6A\x82\x60\x82\x75\x82\x6E\x8E\x8E\x8C\xB1\x97\x70\x83\x82\x83\x57\x83\x85"
                "\x81\x5B\x83\x8B\x81\x40Ver.1.00\rBridge module for tests:\tevery call goes to a "
                "C++ double.");
  Run({Key("ESC")});
  ExpectScreenMatchesGolden("module_info_screen");
}

}  // namespace
}  // namespace kavo::testing
