// The program with the bridge test module in its image buffer and a music tree on drive A:.
// Every module call goes through the real gate into the module's code and on to the stand-in,
// which gives titles and load results by file name.
#pragma once

#include "browse/file_list.h"
#include "machine/machine.h"
#include "machine/pc98_keys.h"
#include "pc98/graphics_screen.h"
#include "play/main_screen.h"
#include "shell/app_state.h"
#include "shell/program.h"
#include "shell/screens.h"
#include "support/fake_module.h"
#include "support/golden.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kavo::testing {

class BrowseTest : public ProgramFixture {
 protected:
  static constexpr uint16_t kExtList = 0x1000;
  static constexpr uint16_t kModuleId = 0x1040;
  static constexpr uint16_t kPlayingName = 0x1080;
  static constexpr uint16_t kErrorText = 0x1100;
  static constexpr uint16_t kEmptyText = 0x1180;

  void SetUp() override {
    ProgramFixture::SetUp();
    LoadBridge();
    GiveModuleBuffers();
    ModuleShared& shared = Shared();
    shared.moduleFlags = kModuleGivesTitles;
    shared.titleTabWidth = 8;
    shared.lineCount = 1;
    shared.trackCount = 1;
    shared.extListOffset = kExtList;
    shared.moduleIdOffset = kModuleId;
    shared.extraLabelsOffset = kEmptyText;
    shared.homeKeyTextOffset = kEmptyText;
    shared.infoTextOffset = kEmptyText;
    shared.playingNamePtr = Module(kPlayingName);
    SetModuleText(kExtList, "MID");
    SetModuleId("TESTMOD ");
    SetModuleText(kPlayingName, "");
    SetModuleText(kEmptyText, "");
    App().browseScreen = kScreenFiler;
    App().titlesStale = 1;

    // Titles and load results by file name.
    module.answers[kModGetTitle] = [this](Regs& regs) {
      const std::string name = EntryName(regs);
      title_requests.push_back(name);
      if (auto it = titles.find(name); it != titles.end()) {
        machine.memory().WriteString(work1, it->second);
      }
      if (on_title) on_title(name);
    };
    module.answers[kModLoadAndPlay] = [this](Regs& regs) {
      const std::string name = EntryName(regs);
      loads.push_back(name);
      if (failing_loads.count(name)) {
        SetModuleText(kErrorText, "LOAD ERROR");
        regs.ax = 1;
        regs.ds = App().moduleImage.seg;
        regs.dx = kErrorText;
      } else {
        regs.ax = 0;
      }
    };
  }

  // Exactly 8 bytes.
  void SetModuleId(std::string_view id) {
    ASSERT_EQ(id.size(), 8u);
    machine.memory().CopyIn(Module(kModuleId), id);
  }

  // The file entry in DS:DX, name first.
  std::string EntryName(const Regs& regs) {
    return machine.memory().ReadString(MakeFar(regs.ds, regs.dx), 13);
  }

  // The music tree: host paths relative to drive A:'s root.
  std::filesystem::path Host(std::string_view relative) const {
    EXPECT_FALSE(relative.starts_with('/'));
    return program_dir / relative;
  }
  void MakeDir(std::string_view relative) { std::filesystem::create_directories(Host(relative)); }
  void MakeFile(std::string_view relative, std::string_view bytes = "x") {
    std::filesystem::create_directories(Host(relative).parent_path());
    std::ofstream(Host(relative), std::ios::binary).write(bytes.data(), bytes.size());
  }
  void MakeFiles(std::string_view dir, int count, std::string_view ext = "MID") {
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%04d.%.3s", i, std::string(ext).c_str());
      MakeFile(dir.empty() ? std::string(name) : std::string(dir) + "/" + name);
    }
  }
  void Cd(std::string_view dos_path) {
    ASSERT_TRUE(machine.dos().SetCurrentDirectory(0, dos_path));
  }

  // The list.
  void Scan() {
    ASSERT_EQ(ObtainEntryList(), 0);
    ScanDirectory();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (uint16_t i = 0; i < App().entryCount; ++i) {
      out.emplace_back(reinterpret_cast<const char*>(EntryAt(i).name.data()));
    }
    return out;
  }
  std::string CurrentDir() {
    return machine.memory().ReadString(AppField(&AppState::currentDir), 81);
  }
  std::string Title(uint16_t index) {
    return machine.memory().ReadString(EntryAt(index).title, 68);
  }

  // Screens.
  // Runs the browse screens from screen until the play screen (or another screen) is asked
  // for. A run that has not ended after a minute of virtual time is stopped and fails.
  void RunScreens(uint8_t screen) {
    App().screen = screen;
    bool stopped = false;
    const auto watchdog = machine.At(machine.now_ns() + 60'000'000'000ull, [&] {
      stopped = true;
      App().screen = kScreenQuit;
    });
    for (;;) {
      const uint8_t now = App().screen;
      if (now == kScreenFiler) {
        FilerScreen();
      } else if (now == kScreenTitles) {
        TitleListScreen();
      } else if (now == kScreenDrive) {
        DriveChangeScreen();
      } else {
        break;
      }
    }
    machine.Cancel(watchdog);
    EXPECT_FALSE(stopped) << "the screen did not end";
  }

  // Pictures.
  // The graphics screen with the fixed main screen, shown at full brightness.
  void PrepareScreen() {
    InitGraphicsScreen();
    SetGraphicsPages(0, 0);
    DrawMainScreen();
    SetPaletteBrightness(100);
    TextOff();
    GraphicsOn();
  }
  // frame against tests/browse/golden/<name>.png.
  void ExpectGolden(const std::vector<uint8_t>& frame, const std::string& name) {
    ExpectMatchesGolden(frame, GoldenPath("browse", name + ".png"));
  }

  FakeModule module{machine};
  std::map<std::string, std::string> titles;
  std::vector<std::string> title_requests;
  std::function<void(const std::string&)> on_title;
  std::vector<std::string> loads;
  std::map<std::string, int> failing_loads;
};

}  // namespace kavo::testing
