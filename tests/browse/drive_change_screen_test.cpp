// The drive change screen: the blinking prompt, the drive letters, drives that fail.
#include "browse/file_list.h"
#include "browse_fixture.h"
#include "machine/keyboard.h"
#include "pc98/vsync.h"
#include "shell/app_state.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kavo::testing {
namespace {

class DriveChangeTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    InstallVsyncHandler();
  }
  void TearDown() override {
    RemoveVsyncHandler();
    BrowseTest::TearDown();
  }
  // Plane B of the mark, line 360, columns 49 and 50.
  std::vector<uint8_t> Mark() {
    std::vector<uint8_t> bytes;
    for (int row = 0; row < 16; ++row) {
      for (int col = 49; col < 51; ++col) {
        bytes.push_back(machine.memory().Read8(MakeFar(0xA800, (360 + row) * 80 + col)));
      }
    }
    return bytes;
  }
  bool MarkShown() {
    const std::vector<uint8_t> bytes = Mark();
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
  }
  // Keys pushed one frame apart, after the screen has opened.
  void PushLater(std::vector<uint16_t> keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
      machine.At(machine.now_ns() + (i + 1) * 3 * Machine::kVsyncPeriodNs,
                 [this, key = keys[i]] { machine.keyboard().PushKey(key); });
    }
  }
  std::filesystem::path MakeDriveDir(std::string_view name) {
    const std::filesystem::path dir =
        program_dir.parent_path() / (program_dir.filename().string() + std::string(name));
    std::filesystem::create_directories(dir);
    extra_dirs.push_back(dir);
    return dir;
  }
  ~DriveChangeTest() override {
    for (const auto& dir : extra_dirs) std::filesystem::remove_all(dir);
  }

  std::vector<std::filesystem::path> extra_dirs;
};

TEST_F(DriveChangeTest, TheMarkBlinksWithAPeriodOf42Frames) {
  std::vector<bool> shown;
  machine.Every(Machine::kVsyncPeriodNs, machine.now_ns() + Machine::kVsyncPeriodNs / 2,
                [&] { shown.push_back(MarkShown()); });
  machine.At(machine.now_ns() + 130 * Machine::kVsyncPeriodNs, [&] {
    PushKeys({Key("ESC"), Key("ESC")});
  });
  RunScreens(kScreenDrive);
  // Changes of the mark, in frames from the first sample.
  std::vector<size_t> changes;
  for (size_t i = 1; i < shown.size(); ++i) {
    if (shown[i] != shown[i - 1]) changes.push_back(i);
  }
  ASSERT_GE(changes.size(), 4u);
  EXPECT_TRUE(shown[0]);
  EXPECT_EQ(changes[1] - changes[0], 21u);
  EXPECT_EQ(changes[2] - changes[1], 21u);
  EXPECT_EQ(changes[3] - changes[2], 21u);
  EXPECT_NEAR(static_cast<double>(changes[0]), 21.0, 1.0);
}

TEST_F(DriveChangeTest, ALetterSelectsItsDriveByScanCodeAndTheListFollows) {
  const auto dir = MakeDriveDir("-b");
  std::filesystem::create_directories(dir / "SUB");
  std::ofstream(dir / "SUB" / "IN_SUB.MID") << "x";
  std::ofstream(dir / "ROOT.MID") << "x";
  ASSERT_TRUE(machine.dos().MapDrive(1, dir));
  ASSERT_TRUE(machine.dos().SetCurrentDirectory(1, "SUB"));
  MakeFile("A.MID");
  Scan();
  App().cursor = 0;
  App().titlesStale = 0;
  App().browseScreen = kScreenTitles;
  PushLater({Key("B", Keyboard::kShift | Keyboard::kCaps), Key("ESC")});
  RunScreens(kScreenDrive);
  EXPECT_EQ(machine.dos().default_drive(), 1);
  EXPECT_EQ(CurrentDir(), "B:\\SUB");
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "IN_SUB.MID"}));
  EXPECT_EQ(App().titlesStale, 0);  // the Title list read the new titles at once
  EXPECT_EQ(title_requests, (std::vector<std::string>{"IN_SUB.MID"}));
}

TEST_F(DriveChangeTest, ADriveThatFailsKeepsThePrompt) {
  ASSERT_TRUE(machine.dos().MapDrive(1, std::nullopt));  // not ready
  MakeFile("A.MID");
  Scan();
  std::vector<uint8_t> screens;
  machine.At(machine.now_ns() + 10 * Machine::kVsyncPeriodNs,
             [&] { screens.push_back(App().screen); });
  // B is not ready, C has nothing behind it; up is only recorded.
  PushLater({Key("B"), Key("C"), Key("UP"), Key("ESC"), Key("ESC")});
  RunScreens(kScreenDrive);
  EXPECT_EQ(screens, (std::vector<uint8_t>{4}));
  EXPECT_EQ(CurrentDir(), "A:\\");
  EXPECT_EQ(App().browseScreen, kScreenFiler);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.MID"}));
}

TEST_F(DriveChangeTest, NferOpensTheTitleListOnlyForAModuleWithTitles) {
  struct Case {
    std::string_view name;
    uint8_t browseScreen;
    uint8_t moduleFlags;
    uint8_t expected;
  };
  const Case cases[] = {
      {"from the Filer, titles", kScreenFiler, kModuleGivesTitles, kScreenTitles},
      {"from the Filer, no titles", kScreenFiler, 0, kScreenFiler},
      {"from the Title list", kScreenTitles, kModuleGivesTitles, kScreenFiler},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App().browseScreen = c.browseScreen;
    Shared().moduleFlags = c.moduleFlags;
    App().screen = kScreenDrive;
    machine.keyboard().PushKey(Key("NFER"));
    DriveChangeScreen();
    EXPECT_EQ(App().screen, c.expected);
    EXPECT_EQ(App().lastCommand, 11);
  }
}

TEST_F(DriveChangeTest, PromptMatchesGolden) {
  PrepareScreen();
  std::vector<uint8_t> frame;
  machine.At(machine.now_ns() + 2 * Machine::kVsyncPeriodNs,
             [&] { frame = machine.display().ComposeRgba(); });
  PushLater({Key("TAB"), Key("ESC")});
  RunScreens(kScreenDrive);
  ASSERT_FALSE(frame.empty());
  ExpectGolden(frame, "drive_prompt");
}

}  // namespace
}  // namespace kavo::testing
