// The Filer: cursor and page movement, entering directories, starting files, its drawing.
#include "browse/filer_screen.h"

#include "browse/file_list.h"
#include "browse_fixture.h"
#include "machine/keyboard.h"
#include "pc98/graphics_screen.h"
#include "pc98/primitives.h"
#include "pc98/text.h"
#include "shell/app_state.h"

namespace kavo::testing {
namespace {

class FilerTest : public BrowseTest {
 protected:
  // A list of count files in A:\LIST, scanned.
  void MakeList(int count) {
    MakeDir("LIST");
    MakeFiles("LIST", count);
    Cd("LIST");
    if (App().entryListState == 0) {
      ASSERT_EQ(ObtainEntryList(), 0);
    }
    ScanDirectory();
    // Drop the ".." entry so that indices are the files'.
    for (uint16_t i = 1; i < App().entryCount; ++i) EntryAt(i - 1) = EntryAt(i);
    --App().entryCount;
  }
  std::vector<uint8_t> SlotPixels(uint16_t slot) {
    std::vector<uint8_t> bytes;
    const uint16_t at = static_cast<uint16_t>(0x6A41 + (slot / 6) * 960 + (slot % 6) * 13);
    for (int row = 0; row < 12; ++row) {
      for (int col = 0; col < 12; ++col) {
        bytes.push_back(machine.memory().Read8(MakeFar(0xA800, at + row * 80 + col)));
      }
    }
    return bytes;
  }
};

TEST_F(FilerTest, CursorAndPageCommands) {
  struct Case {
    std::string_view name;
    int count;
    uint16_t cursor, top;
    std::vector<std::string_view> keys;
    uint16_t expectedCursor, expectedTop;
  };
  const Case cases[] = {
      {"up from 3 of 20", 20, 3, 0, {"UP"}, 2, 0},
      {"down from 3 of 20", 20, 3, 0, {"DOWN"}, 9, 0},
      {"down from 16 of 18", 18, 16, 0, {"DOWN"}, 17, 0},
      {"right and down at the last", 18, 17, 0, {"RIGHT", "DOWN"}, 17, 0},
      {"left at the first", 18, 0, 0, {"LEFT", "UP"}, 0, 0},
      {"next page of 40", 40, 5, 0, {"ROLLUP"}, 35, 30},
      {"next page twice of 40", 40, 5, 0, {"ROLLUP", "ROLLUP"}, 39, 30},
      {"previous page of 100", 100, 70, 60, {"ROLLDOWN"}, 40, 30},
      {"previous page from 12", 100, 20, 12, {"ROLLDOWN"}, 8, 0},
      {"down from the last row scrolls one row", 40, 26, 0, {"DOWN"}, 32, 6},
      {"up from the first row scrolls one row", 40, 8, 6, {"UP"}, 2, 0},
      {"empty list", 0, 0, 0, {"UP", "DOWN", "RIGHT", "ROLLUP", "ROLLDOWN", "RETURN"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Host("LIST"));
    MakeList(c.count);
    App().cursor = c.cursor;
    App().filerTop = c.top;
    for (std::string_view key : c.keys) PushKeys({Key(key)});
    PushKeys({Key("ESC")});
    RunScreens(kScreenFiler);
    EXPECT_EQ(App().cursor, c.expectedCursor);
    EXPECT_EQ(App().filerTop, c.expectedTop);
    EXPECT_EQ(App().screen, kScreenPlay);
    EXPECT_TRUE(loads.empty());
  }
}

// CTRL with the up and down keys goes to the ends of a long list, CTRL with a letter to the
// next name beginning with it; no channel is switched meanwhile.
TEST_F(FilerTest, JumpKeysReachTheEndsAndTheNextNameOfALetter) {
  struct Case {
    std::string_view name;
    uint16_t cursor;
    std::string_view key;
    uint16_t expectedCursor, expectedTop;
  };
  const Case cases[] = {
      {"last entry", 3, "DOWN", 2999, 2970},
      {"first entry", 2500, "UP", 0, 0},
      {"next name with G", 0, "G", 2000, 1974},
      {"the letter again goes on", 2000, "G", 2001, 1974},
      {"a letter no name begins with", 7, "Q", 7, 0},
  };
  MakeDir("LIST");
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%04d.MID", i < 2000 ? 'F' : 'G', i);
    MakeFile(std::string("LIST/") + name);
  }
  Cd("LIST");
  Scan();
  for (uint16_t i = 1; i < App().entryCount; ++i) EntryAt(i - 1) = EntryAt(i);
  --App().entryCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module.calls.clear();
    App().cursor = c.cursor;
    App().filerTop =
        static_cast<uint16_t>(c.cursor - c.cursor % 6 > 24 ? c.cursor - c.cursor % 6 - 24 : 0);
    machine.keyboard().SetShiftState(Keyboard::kCtrl);
    PushKeys({Key(c.key, Keyboard::kCtrl)});
    App().screen = kScreenFiler;
    App().lastCommand = 0;
    PushKeys({Key("TAB")});  // ESC with CTRL held is no escape
    FilerScreen();
    machine.keyboard().SetShiftState(0);
    EXPECT_EQ(App().cursor, c.expectedCursor);
    EXPECT_EQ(App().filerTop, c.expectedTop);
    EXPECT_EQ(module.Count(kModChannelSwitch), 0);
  }
}

TEST_F(FilerTest, TheCursorKeyThatLeftThePlayScreenIsReplayed) {
  MakeList(20);
  App().lastCommand = 3;  // CmdDown
  PushKeys({Key("ESC")});
  RunScreens(kScreenFiler);
  EXPECT_EQ(App().cursor, 6);
  EXPECT_EQ(App().lastCommand, 0);
}

TEST_F(FilerTest, OpeningPutsTheCursorInTheLastRowOfThePage) {
  MakeList(100);
  App().cursor = 47;
  PushKeys({Key("ESC")});
  RunScreens(kScreenFiler);
  EXPECT_EQ(App().filerTop, 18);
}

TEST_F(FilerTest, TheLockDecidesWhetherAStartedFileOpensThePlayScreen) {
  struct Case {
    std::string_view name;
    bool optionC;
    uint8_t shift;
    bool playScreen;
  };
  const Case cases[] = {
      {"KANA off", false, 0, false},
      {"KANA on", false, Keyboard::kKana, true},
      {"CAPS on without option C", false, Keyboard::kCaps, false},
      {"CAPS on with option C", true, Keyboard::kCaps, true},
      {"KANA on with option C", true, Keyboard::kKana, false},
  };
  MakeList(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loads.clear();
    App().optionFlags = c.optionC ? 0x0002 : 0;
    machine.keyboard().SetShiftState(c.shift);
    App().cursor = 1;
    PushKeys({Key("RETURN"), Key("TAB")});
    App().screen = kScreenFiler;
    FilerScreen();
    EXPECT_EQ(loads, (std::vector<std::string>{"F0001.MID"}));
    EXPECT_EQ(machine.keyboard().buffered(), c.playScreen ? 1u : 0u);
    machine.keyboard().Reset();
    EXPECT_EQ(App().screen, kScreenPlay);
  }
}

TEST_F(FilerTest, AFailedStartKeepsTheFilerAndItsList) {
  MakeList(3);
  failing_loads["F0002.MID"] = 1;
  App().cursor = 2;
  PushKeys({Key("RETURN"), Key("SPACE"), Key("NFER"), Key("ESC")});
  RunScreens(kScreenFiler);
  // NFER went to the Title list, whose first visit read the titles; the Filer stayed until then.
  EXPECT_EQ(loads, (std::vector<std::string>{"F0002.MID"}));
  EXPECT_EQ(App().cursor, 2);
  EXPECT_EQ(App().entryCount, 3);
}

TEST_F(FilerTest, ReturnEntersADirectoryAndBackspaceComesBackToIt) {
  MakeFile("MUSIC/A.MID");
  MakeFile("MUSIC/FM/X.MID");
  Cd("MUSIC");
  Scan();
  ASSERT_EQ(Names(), (std::vector<std::string>{"..", "FM", "A.MID"}));
  App().cursor = 1;
  PushKeys({Key("RETURN")});
  PushKeys({Key("ESC")});
  RunScreens(kScreenFiler);
  EXPECT_EQ(CurrentDir(), "A:\\MUSIC\\FM");
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "X.MID"}));
  PushKeys({Key("BS"), Key("ESC")});
  RunScreens(kScreenFiler);
  EXPECT_EQ(CurrentDir(), "A:\\MUSIC");
  EXPECT_EQ(App().cursor, 1);
}

TEST_F(FilerTest, NoEntryArrayMeansThePlayScreenEveryTime) {
  machine.heap().FailAllocation(1);
  RunScreens(kScreenFiler);
  EXPECT_EQ(App().screen, kScreenPlay);
  RunScreens(kScreenFiler);
  EXPECT_EQ(App().screen, kScreenPlay);
  EXPECT_EQ(App().entryListState, 0xFF);
}

TEST_F(FilerTest, SlotTexts) {
  struct Case {
    std::string_view name;
    std::string entry;
    uint8_t attribute;
    const char* text;
  };
  const Case cases[] = {
      {"12-character directory", "ABCDEFGH.IJK", 0x10, "\\ABCDEFGH.IJ"},
      {"parent directory", "..", 0x10, "\\..         "},
      {"file", "AB.C", 0x20, "AB      .C  "},
      {"8.3 file", "ABCDEFGH.MID", 0x20, "ABCDEFGH.MID"},
      {"file without extension", "README", 0x21, "README      "},
  };
  ASSERT_EQ(ObtainEntryList(), 0);
  App().entryCount = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileEntry& entry = EntryAt(0);
    entry.name.fill(0);
    std::copy(c.entry.begin(), c.entry.end(), entry.name.begin());
    entry.attribute = c.attribute;
    DrawFilerSlot(0, 0, 1);
    const std::vector<uint8_t> drawn = SlotPixels(0);
    DrawText12(0x6A41, c.text, 1);
    EXPECT_EQ(SlotPixels(0), drawn);
  }
  // Past the end of the list: blanks.
  DrawFilerSlot(1, 1, 1);
  const std::vector<uint8_t> drawn = SlotPixels(1);
  EXPECT_EQ(drawn, std::vector<uint8_t>(drawn.size(), 0));
}

TEST_F(FilerTest, ScreenWithDirectoriesAndFilesMatchesGolden) {
  PrepareScreen();
  MakeDir("MUSIC/FM");
  MakeDir("MUSIC/LONGNAMEDIR.ABC");
  for (const char* name : {"OPENING.MID", "STAGE1.MID", "STAGE2.MID", "BOSS.MID", "ENDING.MID",
                           "GAMEOVER.MID", "NAME.MID", "SHOP.MID"}) {
    MakeFile(std::string("MUSIC/") + name);
  }
  Cd("MUSIC");
  Scan();
  App().cursor = 4;
  PushKeys({Key("RIGHT"), Key("ESC")});
  RunScreens(kScreenFiler);
  ExpectGolden(machine.display().ComposeRgba(), "filer");
}

// The header line shows the host long name of the entry under the cursor beside the directory.
TEST_F(FilerTest, TheHeaderShowsTheLongNameUnderTheCursorMatchesGolden) {
  PrepareScreen();
  MakeDir("MUSIC/Final Fantasy VI Soundtrack");
  MakeFile("MUSIC/東方紅魔郷 - 亡き王女の為のセプテット.mid");
  MakeFile("MUSIC/OPENING.MID");
  Cd("MUSIC");
  Scan();
  App().cursor = 1;
  PushKeys({Key("RIGHT"), Key("LEFT"), Key("ESC")});
  RunScreens(kScreenFiler);
  ExpectGolden(machine.display().ComposeRgba(), "filer_long_name");
}

}  // namespace
}  // namespace kavo::testing
