// Whole-program runs for golden tests: the real launcher in headless mode on the build's
// program directory, and its shots compared with committed golden pictures.
#pragma once

#include "frontend/launcher.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kavo::e2e {

inline constexpr const char* kTestSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// A new directory for KAVO's state ($XDG_STATE_HOME).
inline std::string NewStateHome() {
  std::string dir = (std::filesystem::temp_directory_path() / "kavo-state-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return {};
  return dir;
}

// Runs kavo --headless with program_dir as the program directory, starting in start_dir, and
// returns its exit status. Its state is kept in state_home; by default in a new directory, so
// that a run never takes up where another left off.
inline int RunHeadlessIn(const std::string& program_dir, const std::string& start_dir,
                         const std::string& script, std::vector<std::string> more = {},
                         std::string state_home = {}) {
  if (state_home.empty()) state_home = NewStateHome();
  setenv("XDG_STATE_HOME", state_home.c_str(), 1);
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(start_dir);
  // The soundfont is pinned, so the pictures and the sound do not depend on which of Debian's
  // soundfonts this machine has.
  std::vector<std::string> args = {"kavo",        "--headless",   "--program-dir", program_dir,
                                   "--soundfont", kTestSoundfont, "--script",      script};
  args.insert(args.end(), more.begin(), more.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const int status = RunLauncher(static_cast<int>(argv.size()), argv.data());
  std::filesystem::current_path(saved);
  return status;
}

// The same with the build's data as program directory.
inline int RunHeadless(const std::string& script, const std::string& start_dir = KAVO_DATA_DIR,
                       std::vector<std::string> more = {}) {
  return RunHeadlessIn(KAVO_DATA_DIR, start_dir, script, std::move(more));
}

// Compares a shot with tests/e2e/golden/NAME.
inline void ExpectMatchesGolden(const std::string& shot, const std::string& name) {
  int width = 0, height = 0;
  const std::vector<uint8_t> actual = testing::ReadPngRgba(shot, width, height);
  ASSERT_FALSE(actual.empty()) << "cannot read " << shot;
  testing::ExpectMatchesGolden(actual, width, height, testing::GoldenPath("e2e", name));
}

}  // namespace kavo::e2e
