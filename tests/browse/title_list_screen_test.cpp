// The Title list: placing and paging, title reading from the module and the cache, f4.
#include "browse/title_list_screen.h"

#include "browse/file_list.h"
#include "browse/title_cache.h"
#include "browse_fixture.h"
#include "machine/keyboard.h"
#include "pc98/vsync.h"
#include "shell/app_state.h"

#include <filesystem>
#include <fstream>

namespace kavo::testing {
namespace {

class TitleListTest : public BrowseTest {
 protected:
  void MakeList(int count) {
    MakeFiles("LIST", count);
    Cd("LIST");
  }
  // Opens the Title list, plays the keys, leaves with ESC.
  void Run(const std::vector<std::string_view>& keys) {
    for (std::string_view key : keys) PushKeys({Key(key)});
    PushKeys({Key("ESC")});
    RunScreens(kScreenTitles);
  }
};

TEST_F(TitleListTest, PageCases) {
  struct Case {
    std::string_view name;
    int files;  // plus the ".." entry
    uint16_t cursor, top;
    std::vector<std::string_view> keys;
    uint16_t expectedCursor, expectedTop;
  };
  const Case cases[] = {
      {"opening with the cursor off the page", 19, 12, 0, {}, 12, 10},
      {"down on the last line scrolls one", 19, 4, 0, {"DOWN"}, 5, 1},
      {"up above the page scrolls one", 19, 3, 3, {"UP"}, 2, 2},
      {"next page limited to the last", 11, 7, 5, {"ROLLUP"}, 11, 10},
      {"next page again", 11, 7, 5, {"ROLLUP", "ROLLUP"}, 11, 10},
      {"previous page", 19, 12, 10, {"ROLLDOWN"}, 7, 5},
      {"previous page from 3", 19, 5, 3, {"ROLLDOWN"}, 2, 0},
      {"left, right and space do nothing", 19, 2, 0, {"LEFT", "RIGHT", "SPACE"}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Host("LIST"));
    MakeList(c.files);
    if (App().entryListState == 0) {
      ASSERT_EQ(ObtainEntryList(), 0);
    }
    ScanDirectory();
    App().titlesStale = 1;
    App().cursor = c.cursor;
    App().titleTop = c.top;
    App().filerTop = 6;
    Run(c.keys);
    EXPECT_EQ(App().cursor, c.expectedCursor);
    EXPECT_EQ(App().titleTop, c.expectedTop);
    EXPECT_EQ(App().filerTop, 0);
  }
}

TEST_F(TitleListTest, TitlesOfDirectoriesFilesAndTexts) {
  MakeDir("MUSIC/Sub folder of a very long name that goes on well past the title's 67 columns");
  MakeFile("MUSIC/CR.MID");
  MakeFile("MUSIC/TAB.MID");
  MakeFile("MUSIC/LONG.MID");
  MakeFile("MUSIC/NONE.MID");
  Cd("MUSIC");
  Shared().titleTabWidth = 0;
  titles = {
      {"CR.MID", "Part one\rPart two"}, {"TAB.MID", "A\t\tB"}, {"LONG.MID", std::string(100, 'L')}};
  Run({});
  ASSERT_EQ(Names(), (std::vector<std::string>{"..", "SUBFOL~1", "CR.MID", "LONG.MID", "NONE.MID",
                                               "TAB.MID"}));
  auto padded = [](std::string text) {
    text.resize(67, ' ');
    return text;
  };
  EXPECT_EQ(Title(0), padded("<< directory >>"));
  // A folder shows its host long name, cut to the title's columns.
  EXPECT_EQ(Title(1), "Sub folder of a very long name that goes on well past the title's 6");
  EXPECT_EQ(Title(2), padded("Part one Part two"));
  EXPECT_EQ(Title(3), std::string(67, 'L'));
  EXPECT_EQ(Title(4), padded(""));
  EXPECT_EQ(Title(5), padded("A B"));
  EXPECT_EQ(App().titlesStale, 0);
}

TEST_F(TitleListTest, AModuleWithoutTitlesIsNotAsked) {
  MakeFile("A.MID");
  Shared().moduleFlags = 0;
  titles = {{"A.MID", "Never"}};
  Run({});
  EXPECT_TRUE(title_requests.empty());
  EXPECT_EQ(Title(0), std::string(67, ' '));
}

TEST_F(TitleListTest, AfterF4TheTitlesComeFromTheCache) {
  MakeFile("MUSIC/A.MID");
  MakeFile("MUSIC/B.MID");
  MakeDir("OTHER");
  Cd("MUSIC");
  titles = {{"A.MID", "Alpha"}, {"B.MID", "Beta"}};
  Run({"F4"});
  EXPECT_EQ(title_requests.size(), 2u);
  ASSERT_TRUE(std::filesystem::exists(Host("MUSIC/TESTMOD.DIR")));

  // Leave the directory and come back: every title from the cache.
  title_requests.clear();
  titles.clear();
  App().cursor = 0;
  Run({"BS", "RETURN"});
  EXPECT_EQ(CurrentDir(), "A:\\MUSIC");
  EXPECT_TRUE(title_requests.empty());
  EXPECT_EQ(Title(2).substr(0, 4), "Beta");
  // A file added since is asked from the module.
  MakeFile("MUSIC/C.MID");
  Run({"BS", "RETURN"});
  EXPECT_EQ(title_requests, (std::vector<std::string>{"C.MID"}));
}

TEST_F(TitleListTest, ShiftF4WritesTooAndAnEmptyDirectoryGivesAnUnusableCache) {
  MakeDir("EMPTY");
  Cd("EMPTY");
  PushKeys({Key("F4", Keyboard::kShift), Key("ESC")});
  RunScreens(kScreenTitles);
  std::ifstream file(Host("EMPTY/TESTMOD.DIR"), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(bytes.substr(29, 2), std::string("\0\0", 2));
  EXPECT_EQ(OpenTitleCache(), -1);
}

TEST_F(TitleListTest, AnF4ThatFailsSaysWhyUntilAKeyIsPressed) {
  PrepareScreen();
  MakeFile("MUSIC/A.MID");
  MakeFile("MUSIC/TESTMOD.TMP/X");  // the temporary cannot be created
  Cd("MUSIC");
  titles = {{"A.MID", "Alpha"}};
  std::vector<uint8_t> message;
  PushKeys({Key("F4")});
  // A second later the message is up; SPACE takes it away, ESC then leaves the list.
  machine.At(machine.now_ns() + 1'000'000'000ull, [&] {
    message = machine.display().ComposeRgba();
    PushKeys({Key("SPACE"), Key("ESC")});
  });
  RunScreens(kScreenTitles);
  ExpectGolden(message, "title_cache_not_written");
  EXPECT_EQ(App().screen, kScreenPlay);
  EXPECT_FALSE(std::filesystem::exists(Host("MUSIC/TESTMOD.DIR")));
}

TEST_F(TitleListTest, ReturnStartsAFileAndTheListSwitchesToTheFiler) {
  MakeFile("A.MID");
  MakeFile("B.MID");
  PushKeys({Key("DOWN"), Key("RETURN"), Key("NFER"), Key("ESC")});
  RunScreens(kScreenTitles);
  EXPECT_EQ(loads, (std::vector<std::string>{"B.MID"}));
  EXPECT_EQ(App().browseScreen, kScreenFiler);  // the Filer took the ESC
}

TEST_F(TitleListTest, NoTitleStorageMeansThePlayScreen) {
  MakeFile("A.MID");
  ASSERT_EQ(ObtainEntryList(), 0);
  machine.heap().FailAllocation(1);
  RunScreens(kScreenTitles);
  EXPECT_EQ(App().screen, kScreenPlay);
  EXPECT_EQ(App().titleBlocksState, 0xFF);
  RunScreens(kScreenTitles);
  EXPECT_EQ(App().screen, kScreenPlay);
}

constexpr const char* kJapaneseTitles[][2] = {
    // 春の海 ～ 序曲
    {"HARU.MID", "\x8F\x74\x82\xCC\x8A\x43\x20\x81\x60\x20\x8F\x98\x8B\xC8"},
    // 夏祭り（ｱﾚﾝｼﾞ版）
    {"NATSU.MID", "\x89\xC4\x8D\xD5\x82\xE8\x81\x69\xB1\xDA\xDD\xBC\xDE\x94\xC5\x81\x6A"},
    // 秋風のワルツ
    {"AKI.MID", "\x8F\x48\x95\x97\x82\xCC\x83\x8F\x83\x8B\x83\x63"},
    // 冬景色  Winter scene
    {"FUYU.MID", "\x93\x7E\x8C\x69\x90\x46\x20\x20Winter scene"},
};

TEST_F(TitleListTest, JapaneseTitlesMatchGolden) {
  PrepareScreen();
  MakeDir("SEASONS/古い録音 Old recordings");
  for (const auto& [name, title] : kJapaneseTitles) {
    MakeFile(std::string("SEASONS/") + name);
    titles[name] = title;
  }
  Cd("SEASONS");
  PushKeys({Key("DOWN"), Key("DOWN"), Key("ESC")});
  RunScreens(kScreenTitles);
  ExpectGolden(machine.display().ComposeRgba(), "title_list");
}

TEST_F(TitleListTest, ReadingProgressMatchesGolden) {
  PrepareScreen();
  MakeFiles("MANY", 12);
  Cd("MANY");
  std::vector<uint8_t> frame;
  on_title = [&](const std::string& name) {
    if (name == "F0006.MID") frame = machine.display().ComposeRgba();
  };
  Run({});
  ASSERT_FALSE(frame.empty());
  ExpectGolden(frame, "title_progress");
}

}  // namespace
}  // namespace kavo::testing
