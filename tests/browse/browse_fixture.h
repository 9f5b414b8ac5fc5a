// The program with the bridge test module in its image buffer and a music tree on drive A:.
// Every module call goes through the real gate into the module's code, which hands it to the
// double here through its trap interrupt; the double gives titles and load results by file name
// and logs each call.
#pragma once

#include "browse/file_list.h"
#include "machine/machine.h"
#include "machine/pc98_keys.h"
#include "pc98/graphics_screen.h"
#include "play/main_screen.h"
#include "shell/app_state.h"
#include "shell/program.h"
#include "shell/screens.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>
#include <png.h>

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
  static constexpr uint8_t kBridgeTrap = 0xF0;
  static constexpr uint16_t kExtList = 0x1000;
  static constexpr uint16_t kModuleId = 0x1040;
  static constexpr uint16_t kPlayingName = 0x1080;
  static constexpr uint16_t kErrorText = 0x1100;
  static constexpr uint16_t kEmptyText = 0x1180;
  static constexpr uint16_t kWork1Bytes = 1024 + 256;

  void SetUp() override {
    ProgramFixture::SetUp();
    LoadBridge();
    machine.SetService(kBridgeTrap, [this](Regs& regs) { OnModuleCall(regs); });
    work1 = machine.heap().Allocate(kWork1Bytes);
    ASSERT_FALSE(work1.IsNull());
    ModuleShared& shared = Shared();
    shared.work1 = work1;
    shared.workSize1 = 1024;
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
    shared.displayProgramPtr = AppField(&AppState::displayProgram);
    shared.meterDataPtr = AppField(&AppState::meterData);
    shared.noteListAPtr = AppField(&AppState::noteListA);
    shared.noteListBPtr = AppField(&AppState::noteListB);
    SetModuleText(kExtList, "MID");
    SetModuleId("TESTMOD ");
    SetModuleText(kPlayingName, "");
    SetModuleText(kEmptyText, "");

    AppState& app = App();
    app.browseScreen = kScreenFiler;
    app.titlesStale = 1;
    app.noteListA.fill(0xFF);
    app.noteListB.fill(0xFF);
    for (auto& line : app.lineNotesA) line.fill(0xFF);
    for (auto& line : app.lineNotesB) line.fill(0xFF);
  }

  // Exactly 8 bytes.
  void SetModuleId(std::string_view id) {
    ASSERT_EQ(id.size(), 8u);
    machine.memory().CopyIn(Module(kModuleId), id);
  }

  void OnModuleCall(Regs& regs) {
    const uint8_t code = regs.al();
    Memory& mem = machine.memory();
    const std::string name = mem.ReadString(MakeFar(regs.ds, regs.dx), 13);
    switch (code) {
      case kModGetTitle:
        title_requests.push_back(name);
        if (auto it = titles.find(name); it != titles.end()) mem.WriteString(work1, it->second);
        if (on_title) on_title(name);
        break;
      case kModLoadAndPlay:
        loads.push_back(name);
        if (failing_loads.count(name)) {
          SetModuleText(kErrorText, "LOAD ERROR");
          regs.ax = 1;
          regs.ds = App().moduleImage.seg;
          regs.dx = kErrorText;
        } else {
          regs.ax = 0;
        }
        break;
      case kModGetTrackDisplay:
        mem.Write16(AppField(&AppState::displayProgram), 0xFEFE);
        break;
      case kModGetTrackNotes:
        App().noteListA.fill(0xFF);
        App().noteListB.fill(0xFF);
        break;
      case kModGetTempoLoop:
        regs.ax = 0x7801;
        break;
      default:
        break;
    }
  }

  // --- The music tree: host paths relative to drive A:'s root ---------------------------------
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

  // --- The list ----------------------------------------------------------------------------------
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

  // --- Screens -----------------------------------------------------------------------------------
  static uint16_t Key(std::string_view name, uint8_t shift = 0) {
    const pc98_keys::Key* key = pc98_keys::FindKey(name);
    EXPECT_NE(key, nullptr) << name;
    return key != nullptr ? pc98_keys::KeyWord(*key, shift) : 0;
  }
  void PushKeys(std::initializer_list<uint16_t> keys) {
    for (uint16_t key : keys) ASSERT_TRUE(machine.keyboard().PushKey(key));
  }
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

  // --- Pictures ----------------------------------------------------------------------------------
  // The graphics screen with the fixed main screen, shown at full brightness.
  void PrepareScreen() {
    InitGraphicsScreen();
    SetGraphicsPages(0, 0);
    DrawMainScreen();
    SetPaletteBrightness(100);
    TextOff();
    GraphicsOn();
  }
  static bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    const bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
    return ok && image.width == 640 && image.height == 400;
  }
  // Compares frame with tests/browse/golden/<name>.png; KAVO_UPDATE_GOLDEN=1 rewrites it.
  void ExpectGolden(const std::vector<uint8_t>& frame, const std::string& name) {
    const std::string path = std::string(KAVO_TEST_SOURCE_DIR) + "/browse/golden/" + name + ".png";
    if (std::getenv("KAVO_UPDATE_GOLDEN") != nullptr) {
      ASSERT_TRUE(WriteRgbaPng(path, frame));
      return;
    }
    std::vector<uint8_t> golden;
    ASSERT_TRUE(ReadPng(path, golden)) << path;
    ASSERT_EQ(golden.size(), frame.size());
    int differing = 0;
    for (size_t i = 0; i < frame.size(); i += 4)
      differing += std::memcmp(&frame[i], &golden[i], 4) != 0;
    if (differing > 0) {
      const std::string actual = ::testing::TempDir() + name + "_actual.png";
      WriteRgbaPng(actual, frame);
      ADD_FAILURE() << differing << " pixels differ from " << path << "; this run: " << actual;
    }
  }
  static bool WriteRgbaPng(const std::string& path, const std::vector<uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 640;
    image.height = 400;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  }

  FarPtr work1;
  std::map<std::string, std::string> titles;
  std::vector<std::string> title_requests;
  std::function<void(const std::string&)> on_title;
  std::vector<std::string> loads;
  std::map<std::string, int> failing_loads;
};

}  // namespace kavo::testing
