// A fresh machine with the program attached, drive A: mapped to an empty temporary directory
// that is also the program's directory (A:\), and the core blocks obtained: the starting point
// of tests of the program's subsystems. Console output is collected as UTF-8.
#pragma once

#include "machine/machine.h"
#include "machine/pc98_keys.h"
#include "play/keyboard_display.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::testing {

class ProgramFixture : public ::testing::Test {
 protected:
  ProgramFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavo-test-XXXXXX").string();
    program_dir = mkdtemp(pattern.data());
    EXPECT_TRUE(machine.dos().MapDrive(0, program_dir));
    machine.dos().SetConsoleHook([this](std::string_view text) { console += text; });
  }
  ~ProgramFixture() override { std::filesystem::remove_all(program_dir); }

  void SetUp() override {
    AttachMachine(&machine);
    ASSERT_EQ(AllocateCoreBlocks(), 0);
    TheMachine().memory().WriteString(AppField(&AppState::programDir), "A:\\");
  }
  void TearDown() override { AttachMachine(nullptr); }

  // Writes a file into the program's directory.
  void WriteFile(std::string_view name, std::string_view bytes) {
    std::ofstream(program_dir / name, std::ios::binary).write(bytes.data(), bytes.size());
  }

  // Copies a module file built from modules/ into the program's directory.
  void CopyModule(std::string_view file_name) {
    std::filesystem::copy_file(std::filesystem::path(KAVO_MODULE_DIR) / file_name,
                               program_dir / file_name);
  }

  // A place in the module image's segment (file offset N is segment offset N).
  FarPtr Module(uint16_t offset) const { return MakeFar(App().moduleImage.seg, offset); }
  void SetModuleText(uint16_t offset, std::string_view text) {
    machine.memory().WriteString(Module(offset), text);
  }
  // The bridge module as the loader places it: file byte N at offset N of the image's segment.
  void LoadBridge() {
    std::ifstream file(std::filesystem::path(KAVO_MODULE_DIR) / "BRIDGE.KMD", std::ios::binary);
    ASSERT_TRUE(file) << "BRIDGE.KMD not built";
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_GT(bytes.size(), 6u);
    for (size_t n = 4; n < bytes.size(); ++n) {
      machine.memory().Write8(Module(static_cast<uint16_t>(n)), static_cast<uint8_t>(bytes[n]));
    }
  }

  // ModuleShared as AllocateModuleBuffers leaves it for a started module: buffer 1 of
  // kWork1Size bytes (256 more obtained, as the loader does) and the four AppState buffers; and
  // the note lists empty, as start-up leaves them.
  static constexpr uint16_t kWork1Size = 1024;
  void GiveModuleBuffers() {
    work1 = machine.heap().Allocate(kWork1Size + 256);
    ASSERT_FALSE(work1.IsNull());
    ModuleShared& shared = Shared();
    shared.work1 = work1;
    shared.workSize1 = kWork1Size;
    shared.displayProgramPtr = AppField(&AppState::displayProgram);
    shared.meterDataPtr = AppField(&AppState::meterData);
    shared.noteListAPtr = AppField(&AppState::noteListA);
    shared.noteListBPtr = AppField(&AppState::noteListB);
    ClearNoteLists();
  }

  // The key word of a named key with a shift state (Keyboard::kShift, kCtrl), and keys typed
  // ahead for the program.
  static uint16_t Key(std::string_view name, uint8_t shift = 0) {
    const pc98_keys::Key* key = pc98_keys::FindKey(name);
    EXPECT_NE(key, nullptr) << name;
    return key != nullptr ? pc98_keys::KeyWord(*key, shift) : 0;
  }
  void PushKeys(std::initializer_list<uint16_t> keys) {
    for (uint16_t key : keys) ASSERT_TRUE(machine.keyboard().PushKey(key));
  }

  Machine machine;
  FarPtr work1;
  std::filesystem::path program_dir;
  std::string console;
};

}  // namespace kavo::testing
