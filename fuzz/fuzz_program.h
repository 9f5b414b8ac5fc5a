// What the program's fuzz targets share: a fresh machine for each input with the program
// attached, its core blocks obtained, and drive A: (the program's directory, A:\) mapped to a
// private temporary directory that the input's files are written to.
#pragma once

#include "machine/machine.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <string_view>

namespace kavo::fuzz {

// The directory lives as long as the process; each input empties it first.
inline const std::filesystem::path& FuzzDirectory() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(FuzzDirectory()); });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

class FuzzProgram {
 public:
  FuzzProgram() {
    for (const auto& entry : std::filesystem::directory_iterator(FuzzDirectory())) {
      std::filesystem::remove_all(entry.path());
    }
    machine.SetReportHook([](const std::string&) {});
    machine.dos().SetConsoleHook([](std::string_view) {});
    if (!machine.dos().MapDrive(0, FuzzDirectory())) std::abort();
    AttachMachine(&machine);
    if (AllocateCoreBlocks() != 0) std::abort();
    machine.memory().WriteString(AppField(&AppState::programDir), "A:\\");
  }
  ~FuzzProgram() { AttachMachine(nullptr); }
  FuzzProgram(const FuzzProgram&) = delete;
  FuzzProgram& operator=(const FuzzProgram&) = delete;

  void WriteFile(std::string_view name, std::string_view bytes) const {
    std::ofstream(FuzzDirectory() / name, std::ios::binary).write(bytes.data(), bytes.size());
  }

  Machine machine;
};

}  // namespace kavo::fuzz
