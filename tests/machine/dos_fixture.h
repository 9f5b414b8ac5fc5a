// A fresh machine with drive A: mapped to an empty temporary directory, and helpers that
// call INT 21h from host code with strings placed in guest memory.
#pragma once

#include "machine/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <string_view>

namespace kavo {

class DosTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kScratchSeg = 0x3000;  // strings at 3000:0000, buffers at 4000:0000
  static constexpr uint16_t kBufferSeg = 0x4000;

  DosTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavo-dos-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    drive_a_ = root_ / "a";
    std::filesystem::create_directory(drive_a_);
    EXPECT_TRUE(machine.dos().MapDrive(0, drive_a_));
    machine.dos().SetConsoleHook([this](std::string_view text) { console += text; });
  }
  ~DosTest() override { std::filesystem::remove_all(root_); }

  // INT 21h with AH = function; a path argument goes to DS:DX.
  Regs Call(uint8_t function, Regs regs = {}) {
    regs.set_ah(function);
    EXPECT_TRUE(machine.Interrupt(0x21, regs).ok());
    return regs;
  }
  Regs CallWithPath(uint8_t function, std::string_view path, Regs regs = {}) {
    machine.memory().WriteString(MakeFar(kScratchSeg, 0), path);
    regs.ds = kScratchSeg;
    regs.dx = 0;
    return Call(function, regs);
  }
  // Opens (mode 0-2) or creates (mode -1) a file; the handle, or -(error code).
  int OpenFile(std::string_view path, int mode = 0) {
    Regs regs;
    regs.set_al(static_cast<uint8_t>(mode < 0 ? 0 : mode));
    regs = CallWithPath(mode < 0 ? 0x3C : 0x3D, path, regs);
    return regs.carry() ? -regs.ax : regs.ax;
  }
  std::string ReadAll(int handle) {
    Regs regs;
    regs.bx = static_cast<uint16_t>(handle);
    regs.cx = 0xFFFF;
    regs.ds = kBufferSeg;
    regs = Call(0x3F, regs);
    EXPECT_FALSE(regs.carry());
    return std::string(reinterpret_cast<const char*>(
                           machine.memory().Span(MakeFar(kBufferSeg, 0), regs.ax).data()),
                       regs.ax);
  }
  void CloseFile(int handle) {
    Regs regs;
    regs.bx = static_cast<uint16_t>(handle);
    EXPECT_FALSE(Call(0x3E, regs).carry());
  }
  static void WriteHostFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;
  std::filesystem::path drive_a_;
  Machine machine;
  std::string console;
};

}  // namespace kavo
