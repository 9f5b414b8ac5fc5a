/*
 * Runs the play screen, and loading a file, against the simulated machine and checks the pixels,
 * the module calls and the state left behind. Most drawing tests build the expected picture with
 * the text primitives on cleared planes and compare rows of VRAM; the last group compares whole
 * screens with golden images. PlayScreen keeps control until a key makes it leave, so keys are
 * queued beforehand or pushed by callbacks set to run at a given simulated time. The fixture's
 * texts, file lists and error message stand for the module's answers.
 */
#include "play/play_screen.h"

#include "pc98/primitives.h"
#include "pc98/text.h"
#include "play/input_commands.h"
#include "play/play_clock.h"
#include "screens_fixture.h"
#include "shell/screens.h"

namespace kavo::testing {
namespace {

constexpr uint64_t kMs = 1'000'000;

class PlayScreenTest : public ScreensTest {
 protected:
  // The message area's header rows (324-339) as the given drawing leaves them on a clear screen.
  template <class Draw>
  std::vector<uint8_t> HeaderDrawnBy(Draw draw) {
    // Clearing first makes the result depend on this drawing alone. It also wipes the screen, so
    // rows wanted from an earlier drawing have to be read before this is called.
    ClearPlanes();
    draw();
    return Rows(324, 16);
  }
  std::string Padded(std::string text, size_t width) {
    // The trailing blanks belong to the expected picture, since a short text is drawn out to its
    // full width. Text that is already long enough comes back uncut.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
  }
  void RunPlayScreen(std::initializer_list<uint16_t> keys) {
    // The keys are queued before the screen starts, so the list needs one that leaves it, or
    // PlayScreen would not return.
    PushKeys(keys);
    App().screen = kScreenPlay;
    PlayScreen();
  }
};

TEST_F(PlayScreenTest, PlayingNameOf72ColumnsIsShownWhole) {
  // 9 + 59 + 4 = 72 columns, exactly what remains of the 80 after the name's start at column 8
  // (0x6548 is row 324, byte 8).
  const std::string name = "A:\\MUSIC\\" + std::string(59, 'N') + ".MID";
  ASSERT_EQ(name.size(), 72u);
  SetPlayingName(name);
  const auto shown = HeaderDrawnBy([] { DrawPlayingLine(); });
  EXPECT_EQ(shown, HeaderDrawnBy([&] {
              DrawText8(0x6680, "Playing:", 13);
              DrawText12(0x6548, name.c_str(), 1);
            }));
}

TEST_F(PlayScreenTest, PlayingNameOf73ColumnsIsCutToNameAndExtension) {
  const std::string name = "A:\\MUSIC\\" + std::string(51, 'D') + "\\SONGFILE.MID";
  ASSERT_EQ(name.size(), 73u);
  SetPlayingName(name);
  const auto shown = HeaderDrawnBy([] { DrawPlayingLine(); });
  EXPECT_EQ(shown, HeaderDrawnBy([&] {
              DrawText8(0x6680, "Playing:", 13);
              // Padding to 72 columns means that what is left of a longer name is blanked too.
              DrawText12(0x6548, Padded("SONGFILE.MID", 72).c_str(), 1);
            }));
}

TEST_F(PlayScreenTest, TwoExtraFilesStandRightAlignedAndLeave45Columns) {
  SetModuleText(kExtraLabels, "PCMVOI");
  extra_files = {"A:\\SOUNDS\\DRUMKIT1.PCM", "VOICES.BNK"};
  // Each extra file takes 13 columns: a label of three letters with its colon, then a name of 9.
  // Two of them start at column 54, and from column 8 that leaves 45 columns with one blank
  // between. This name has 46 and loses its directory; the other case has 45 and is kept.
  const std::string longName = "A:\\" + std::string(30, 'P') + "\\LONGNAME.MID";  // 46
  const std::string fits = std::string(45, 'F');
  struct Case {
    std::string name, shown;
  };
  for (const Case& c : {Case{longName, "LONGNAME.MID"}, Case{fits, fits}}) {
    SetPlayingName(c.name);
    calls.clear();
    const auto shown = HeaderDrawnBy([] { DrawPlayingLine(); });
    EXPECT_EQ(ArgsOf(kModGetExtraFile), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(shown, HeaderDrawnBy([&] {
                DrawText8(0x6680, "Playing:", 13);
                DrawText12(0x6548, Padded(c.shown, 72).c_str(), 1);
                DrawText8(VramPosition(328, 54), "PCM:", 1);
                DrawText12(VramPosition(324, 58), "DRUMKIT1 ", 1);
                DrawText8(VramPosition(328, 67), "VOI:", 1);
                DrawText12(VramPosition(324, 71), "VOICES   ", 1);
              }))
        << c.name;
  }
}

TEST_F(PlayScreenTest, LabelTextShowsWholeLabelsOnly) {
  // Labels are three letters each, so five letters make one whole label. Only file 0 may be asked
  // for, and being the last on the line it starts at column 67.
  SetModuleText(kExtraLabels, "PCMVO");
  extra_files = {"DRUMS.PCM"};
  SetPlayingName("SONG.MID");
  const auto shown = HeaderDrawnBy([] { DrawPlayingLine(); });
  EXPECT_EQ(ArgsOf(kModGetExtraFile), std::vector<uint8_t>{0});
  EXPECT_EQ(shown, HeaderDrawnBy([&] {
              DrawText8(0x6680, "Playing:", 13);
              DrawText12(0x6548, Padded("SONG.MID", 72).c_str(), 1);
              DrawText8(VramPosition(328, 67), "PCM:", 1);
              DrawText12(VramPosition(324, 71), "DRUMS    ", 1);
            }));
}

TEST_F(PlayScreenTest, LabelledInformationLineShowsItsLabelAndTheRestFromItsColumn) {
  Shared().infoMode = 1;
  // A first byte of 1 marks a labelled line, the second byte is the label's length, and the text
  // follows the label. Here six label columns and 72 of text end at column 78.
  info_lines[0] = std::string("\x01\x06") + "Title:" + "Sunrise";
  info_lines[1] = "Plain line";
  info_lines[2] = std::string("\x01\x03") + "ABC" + std::string(80, 'x');
  const auto shown = [&] {
    ClearPlanes();
    DrawInfoLines(0);
    return Rows(341, 59);
  }();
  EXPECT_EQ(ArgsOf(kModGetInfoLine), (std::vector<uint8_t>{0, 1, 2}));
  ClearPlanes();
  DrawText8(0x6D10, "Title:", 1);
  DrawLargeText(0x6A90 + 6, Padded("Sunrise", 72).c_str(), 1);
  DrawLargeText(0x6A90 + 1600, Padded("Plain line", 80).c_str(), 1);
  DrawText8(0x6D10 + 3200, "ABC", 1);
  // The 80 letters are cut to 75, because the label's 3 columns and the text together stop at
  // column 78. Lines are 1600 bytes, or 20 rows, apart.
  DrawLargeText(0x6A90 + 3200 + 3, std::string(75, 'x').c_str(), 1);
  EXPECT_EQ(shown, Rows(341, 59));
}

// Paging replaces a plain line with a labelled one: the label is the lower half of its columns
// and the text ends at column 78, and nothing of the plain line stays visible.
TEST_F(PlayScreenTest, LabelledLineReplacesAPlainOneWhole) {
  Shared().infoMode = 1;
  info_lines[0] = std::string(80, 'W');
  ClearPlanes();
  DrawInfoLines(0);
  info_lines[0] = std::string("\x01\x06") + "Title:" + "Sunrise";
  DrawInfoLines(0);
  const auto shown = Rows(341, 16);
  ClearPlanes();
  DrawText8(0x6D10, "Title:", 1);
  DrawLargeText(0x6A90 + 6, Padded("Sunrise", 72).c_str(), 1);
  EXPECT_EQ(shown, Rows(341, 16));
}

TEST_F(PlayScreenTest, OverlongInformationLabelStaysWithinTheLine) {
  Shared().infoMode = 1;
  // The length byte claims 255 columns. The label is cut to 77, which leaves one column for the
  // text; that text is still taken from behind all 255 label bytes, hence the single \"t\".
  info_lines[0] = std::string("\x01\xFF") + std::string(255, 'L') + "text";
  // Kept for comparison, so that an overlong label spilling into this field would be noticed.
  const auto modulePathBefore = App().modulePath;
  ClearPlanes();
  DrawInfoLines(0);
  EXPECT_EQ(App().modulePath, modulePathBefore);
  const auto shown = Rows(341, 20);
  ClearPlanes();
  DrawText8(0x6D10, std::string(77, 'L').c_str(), 1);
  DrawLargeText(0x6A90 + 77, "t", 1);
  EXPECT_EQ(shown, Rows(341, 20));
}

TEST_F(PlayScreenTest, InformationModes) {
  info_lines[0] = "Title of the song";
  App().currentTitle[0] = 'C';
  App().currentTitle[1] = 0;
  struct Case {
    std::string_view name;
    uint8_t infoMode;
    bool cached;
    std::vector<uint8_t> asked;
    std::string line0;
  };
  const Case cases[] = {
      {"Title", 0, false, {0}, "Title of the song"},
      {"CachedTitleFirst", 0, true, {}, "C"},
      {"CachedTitleInMode1", 1, true, {}, "C"},
      {"OtherModeDrawsNothing", 2, false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shared().infoMode = c.infoMode;
    App().optionFlags = c.cached ? 0x08 : 0;
    calls.clear();
    ClearPlanes();
    DrawInfoLines(0);
    EXPECT_EQ(ArgsOf(kModGetInfoLine), c.asked) << c.name;
    const auto shown = Rows(341, 59);
    ClearPlanes();
    // Where a title is shown, the other two lines are drawn as blanks, which wipes what an earlier
    // page left there.
    if (c.infoMode < 2 || c.cached) {
      DrawLargeText(0x6A90, Padded(c.line0, 80).c_str(), 1);
      DrawLargeText(0x6A90 + 1600, Padded("", 80).c_str(), 1);
      DrawLargeText(0x6A90 + 3200, Padded("", 80).c_str(), 1);
    }
    EXPECT_EQ(shown, Rows(341, 59)) << c.name;
  }
}

TEST_F(PlayScreenTest, EscapeQuits) {
  RunPlayScreen({Key("ESC")});
  EXPECT_EQ(App().screen, kScreenQuit);
}

// One key pressed on the play screen, the list screen remembered beforehand, and the screen and
// command it must leave for whatever runs next.
struct DispatchCase {
  std::string_view name;
  std::string_view key;
  uint8_t browseScreen;
  uint8_t screen;
  uint8_t lastCommand;
};
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }
class PlayDispatchTest : public PlayScreenTest,
                         public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(PlayDispatchTest, LeavesForItsScreen) {
  const DispatchCase& c = GetParam();
  App().browseScreen = c.browseScreen;
  // The key under test should leave the screen by itself. ESC is queued behind it so that a key
  // without effect ends in kScreenQuit and a failed comparison instead of an endless wait.
  RunPlayScreen({Key(c.key), Key("ESC")});
  EXPECT_EQ(App().screen, c.screen);
  EXPECT_EQ(App().lastCommand, c.lastCommand);
}
// TAB and the arrows go to the remembered list, and their command is kept in lastCommand. NFER
// goes to the other list, so each direction has its own row.
const DispatchCase kDispatchCases[] = {
    {"UpToFiler", "UP", kScreenFiler, kScreenFiler, CmdUp},
    {"DownToTitleList", "DOWN", kScreenTitles, kScreenTitles, CmdDown},
    {"LeftToFiler", "LEFT", kScreenFiler, kScreenFiler, CmdLeft},
    {"RightToFiler", "RIGHT", kScreenFiler, kScreenFiler, CmdRight},
    {"TabToBrowse", "TAB", kScreenTitles, kScreenTitles, CmdToggleScreen},
    {"NferFromFilerToTitles", "NFER", kScreenFiler, kScreenTitles, CmdToggleList},
    {"NferFromTitlesToFiler", "NFER", kScreenTitles, kScreenFiler, CmdToggleList},
    {"F1ToDrives", "F1", kScreenFiler, kScreenDrive, 0x00},
    {"F10ToInformation", "F10", kScreenFiler, kScreenInformation, 0x00},
};
INSTANTIATE_TEST_SUITE_P(Keys, PlayDispatchTest, ::testing::ValuesIn(kDispatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayScreenTest, InfoPageStopsAt253AndOnlyPagesInMode1) {
  Shared().infoMode = 1;
  App().infoPage = 251;
  RunPlayScreen({0x3600, 0x3600, 0x3600, 0x3600, Key("ESC")});
  EXPECT_EQ(App().infoPage, 253);
  // Entry draws 251-253, then pages 252 and 253; the last two ROLL UPs ask nothing.
  EXPECT_EQ(ArgsOf(kModGetInfoLine),
            (std::vector<uint8_t>{251, 252, 253, 252, 253, 254, 253, 254, 255}));

  calls.clear();
  // The page is kept between runs: two ROLL DOWNs take it from 253 back to 251.
  RunPlayScreen({0x3700, 0x3700, Key("ESC")});
  EXPECT_EQ(App().infoPage, 251);

  Shared().infoMode = 0;
  App().infoPage = 0;
  calls.clear();
  RunPlayScreen({0x3600, 0x3700, Key("ESC")});
  EXPECT_EQ(App().infoPage, 0);
  EXPECT_EQ(ArgsOf(kModGetInfoLine), std::vector<uint8_t>{0});
}

TEST_F(PlayScreenTest, ReturnRestartsTheMusicAndTheClock) {
  InstallPlayClock();
  machine.RunFor(500 * kMs);
  ASSERT_GT(ReadPlayClock(), 0u);
  // The callbacks run while PlayScreen is waiting. The second one has to push ESC, or the call
  // below would not return.
  After(10 * kMs, [this] { PushKeys({Key("RETURN")}); });
  After(20 * kMs, [this] {
    EXPECT_EQ(CallsOf(kModRestart).size(), 1u);
    // A small reading is allowed instead of 0, because time has passed since the restart. The
    // clock was above 0 before, so a low value means it was reset.
    EXPECT_LT(ReadPlayClock(), 3u);
    PushKeys({Key("ESC")});
  });
  App().screen = kScreenPlay;
  PlayScreen();
  RemovePlayClock();
  EXPECT_EQ(CallsOf(kModRestart).size(), 1u);
}

TEST_F(PlayScreenTest, AChangeOfMusicResetsThePageTheCachedTitleAndTheClock) {
  Shared().infoMode = 1;
  App().infoPage = 7;
  App().optionFlags = 0x0004;  // option G only: the cache flag stays clear
  InstallPlayClock();
  machine.RunFor(500 * kMs);
  After(50 * kMs, [this] {
    // Emptying the log here drops the lines asked on entry for page 7, so those checked at the end
    // come only from the redraw.
    calls.clear();
    SetPlayingName("NEXT.MID");
  });
  After(60 * kMs, [this] {
    EXPECT_LT(ReadPlayClock(), 2u);
    PushKeys({Key("ESC")});
  });
  App().screen = kScreenPlay;
  PlayScreen();
  RemovePlayClock();
  EXPECT_EQ(App().infoPage, 0);
  EXPECT_EQ(ArgsOf(kModGetInfoLine), (std::vector<uint8_t>{0, 1, 2}));
  // The header is read before the comparison, because HeaderDrawnBy clears the planes.
  const auto shown = Rows(324, 16);
  EXPECT_EQ(shown, HeaderDrawnBy([&] {
              DrawText8(0x6680, "Playing:", 13);
              DrawText12(0x6548, Padded("NEXT.MID", 72).c_str(), 1);
            }));
}

TEST_F(PlayScreenTest, NoChangeOfMusicIsSeenOnEntry) {
  // Only a change made while the screen is running counts as new music. One that is already there
  // on entry must leave the page at 4.
  SetPlayingName("OTHER.MID");  // changed while another screen was shown
  Shared().infoMode = 1;
  App().infoPage = 4;
  RunPlayScreen({Key("ESC")});
  EXPECT_EQ(App().infoPage, 4);
  EXPECT_EQ(ArgsOf(kModGetInfoLine), (std::vector<uint8_t>{4, 5, 6}));
}

// A new text of an information line (the module's change count moved) redraws the page shown;
// an unchanged count redraws nothing.
TEST_F(PlayScreenTest, AChangedInformationCountRedrawsThePageShown) {
  Shared().infoMode = 1;
  App().infoPage = 4;
  // One change must give exactly one redraw: the first three lines asked are the entry's, the next
  // three belong to the change, and the rest of the wait until ESC adds none.
  After(50 * kMs, [] { ++Shared().infoChangeCount; });
  After(100 * kMs, [this] { PushKeys({Key("ESC")}); });
  App().screen = kScreenPlay;
  PlayScreen();
  EXPECT_EQ(ArgsOf(kModGetInfoLine), (std::vector<uint8_t>{4, 5, 6, 4, 5, 6}));
}

class LoadAndPlayTest : public PlayScreenTest {
 protected:
  // Puts the file name in the app state's path field and returns its far pointer, the form in
  // which LoadAndPlay takes an entry.
  FarPtr Entry() {
    const FarPtr entry = AppField(&AppState::modulePath);
    machine.memory().WriteString(entry, "SONG.MID");
    return entry;
  }
};

TEST_F(LoadAndPlayTest, FailureShowsTheMessageCentredUntilAKey) {
  load_error = "Cannot open the file";  // 20 bytes
  App().infoPage = 3;
  App().screen = kScreenPlay;
  std::vector<uint8_t> during;
  // The message is visible only while LoadAndPlay waits for a key, so it is captured from a
  // callback, which then supplies that key.
  After(30 * kMs, [&] {
    during = Rows(340, 60);
    PushKeys({Key("F10")});
  });
  const uint16_t result = LoadAndPlay(Entry());
  EXPECT_NE(result, 0);
  const auto calls6 = CallsOf(kModLoadAndPlay);
  ASSERT_EQ(calls6.size(), 1u);

  const auto after = Rows(340, 60);
  ClearPlanes();
  // 20 columns centred in 80 start at column (80 - 20) / 2 = 30.
  DrawLargeText(VramPosition(360, 30), "Cannot open the file", 1);
  EXPECT_EQ(during, Rows(340, 60));
  ClearPlanes();
  EXPECT_EQ(after, Rows(340, 60));
  // The key that ends the wait is not a function key here.
  EXPECT_EQ(App().screen, kScreenPlay);
  // The information page goes back to 0 even though the load failed.
  EXPECT_EQ(App().infoPage, 0);
}

TEST_F(LoadAndPlayTest, SuccessErasesNowLoadingAndClearsTheClock) {
  InstallPlayClock();
  machine.RunFor(500 * kMs);
  std::vector<uint8_t> loading;
  // The notice is gone by the time LoadAndPlay returns, so its rows are copied at the moment the
  // module receives the load call.
  on_call = [&](uint8_t code, Regs&) {
    if (code == kModLoadAndPlay) loading = Rows(58, 8);
  };
  App().infoPage = 9;
  EXPECT_EQ(LoadAndPlay(Entry()), 0);
  // Exactly 0 is expected, as no simulated time runs between the return and this reading.
  EXPECT_EQ(ReadPlayClock(), 0u);
  RemovePlayClock();
  EXPECT_EQ(App().infoPage, 0);
  EXPECT_EQ(CallsOf(kModLoadAndPlay)[0].dx, Entry().off);
  const auto after = Rows(58, 8);
  ClearPlanes();
  // 0x122A is row 58, byte 10, inside the eight rows copied above.
  DrawText8(0x122A, "NOW LOADING..", 1);
  EXPECT_EQ(loading, Rows(58, 8));
  ClearPlanes();
  EXPECT_EQ(after, Rows(58, 8));
}

TEST_F(LoadAndPlayTest, OptionGAsksForTheTitleAndForgetsACachedOne) {
  // 0x0004 is option G and 0x0008 marks a cached title. Loading must clear only the second, so
  // that the old title is not shown for the new file.
  App().optionFlags = 0x0004 | 0x0008;
  EXPECT_EQ(LoadAndPlay(Entry()), 0);
  EXPECT_EQ(ArgsOf(kModGetInfoLine), std::vector<uint8_t>{0});
  EXPECT_EQ(App().optionFlags, 0x0004);

  calls.clear();
  // In mode 1 option G asks for no title.
  Shared().infoMode = 1;
  EXPECT_EQ(LoadAndPlay(Entry()), 0);
  EXPECT_TRUE(CallsOf(kModGetInfoLine).empty());
}

// 春の海　〜箏と尺八のための二重奏曲〜　作曲：宮城道雄（１９２９年）　演奏データ作成：ＫＡＶＯ試験班　この
// 題名は表示の試験のために長く書かれていて、画面の三行にわたって折り返されることを確かめます。
constexpr const char* kJapaneseTitle =
    "\x8F\x74\x82\xCC\x8A\x43\x81\x40\x81\x60\xE2\xB5\x82\xC6\x8E\xDA\x94\xAA\x82\xCC\x82\xBD"
    "\x82\xDF\x82\xCC\x93\xF1\x8F\x64\x91\x74\x8B\xC8\x81\x60\x81\x40\x8D\xEC\x8B\xC8\x81\x46"
    "\x8B\x7B\x8F\xE9\x93\xB9\x97\x59\x81\x69\x82\x50\x82\x58\x82\x51\x82\x58\x94\x4E\x81\x6A"
    "\x81\x40\x89\x89\x91\x74\x83\x66\x81\x5B\x83\x5E\x8D\xEC\x90\xAC\x81\x46\x82\x6A\x82\x60"
    "\x82\x75\x82\x6E\x8E\x8E\x8C\xB1\x94\xC7\x81\x40\x82\xB1\x82\xCC\x91\xE8\x96\xBC\x82\xCD"
    "\x95\x5C\x8E\xA6\x82\xCC\x8E\x8E\x8C\xB1\x82\xCC\x82\xBD\x82\xDF\x82\xC9\x92\xB7\x82\xAD"
    "\x8F\x91\x82\xA9\x82\xEA\x82\xC4\x82\xA2\x82\xC4\x81\x41\x89\xE6\x96\xCA\x82\xCC\x8E\x4F"
    "\x8D\x73\x82\xC9\x82\xED\x82\xBD\x82\xC1\x82\xC4\x90\xDC\x82\xE8\x95\xD4\x82\xB3\x82\xEA"
    "\x82\xE9\x82\xB1\x82\xC6\x82\xF0\x8A\x6D\x82\xA9\x82\xDF\x82\xDC\x82\xB7\x81\x42";

class PlayScreenGoldenTest : public PlayScreenTest {
 protected:
  void SetUp() override {
    PlayScreenTest::SetUp();
    // The fixed parts are drawn first, because the golden images hold the whole screen and not
    // just the message area.
    DrawPlayDisplay();
  }
};

TEST_F(PlayScreenGoldenTest, ThreeLineJapaneseTitle) {
  info_lines[0] = kJapaneseTitle;
  SetPlayingName("A:\\MUSIC\\HARUNOUMI.MID");
  SetModuleText(kExtraLabels, "PCMVOI");
  extra_files = {"A:\\MUSIC\\KOTO.PCM", "SHAKU8.VOI"};
  RunPlayScreen({Key("ESC")});
  ExpectScreenMatchesGolden("play_screen_title");
}

TEST_F(PlayScreenGoldenTest, LabelledInformationLines) {
  // The second label starts a new string literal after its length byte, since the C of
  // \"Composer:\" is a hex digit and would otherwise be read as part of the \\x09 escape.
  Shared().infoMode = 1;
  // Title: さくらさくら（日本古謡）
  info_lines[0] =
      "\x01\x06Title:"
      "\x82\xB3\x82\xAD\x82\xE7\x82\xB3\x82\xAD\x82\xE7\x81\x69\x93\xFA\x96\x7B\x8C\xC3"
      "\x97\x77\x81\x6A";
  // Composer: 不詳
  info_lines[1] =
      "\x01\x09"
      "Composer:"
      "\x95\x73\x8F\xDA";
  // The tab sits inside a plain line, so the golden image also fixes how a tab is shown.
  info_lines[2] = "Sequenced for the KAVO bridge tests,\tpage 1 of 3";
  SetPlayingName("SAKURA.MID");
  RunPlayScreen({Key("ESC")});
  ExpectScreenMatchesGolden("play_screen_labelled");
}

TEST_F(PlayScreenGoldenTest, LoadErrorMessage) {
  // ファイルが見つかりません。
  load_error =
      "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC"
      "\x82\xB9\x82\xF1\x81\x42";
  // The screen is compared inside the callback, before SPACE ends the wait and the message is
  // erased.
  After(30 * kMs, [this] {
    ExpectScreenMatchesGolden("load_error");
    PushKeys({Key("SPACE")});
  });
  const FarPtr entry = AppField(&AppState::modulePath);
  machine.memory().WriteString(entry, "MISSING.MID");
  EXPECT_NE(LoadAndPlay(entry), 0);
}

}  // namespace
}  // namespace kavo::testing
