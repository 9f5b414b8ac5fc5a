// Whole-program runs for golden tests: the real launcher in headless mode on the build's
// program directory, and PNG comparison with a committed golden picture.
#pragma once

#include "frontend/launcher.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kavo::e2e {

inline constexpr const char* kTestSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Runs kavo --headless with program_dir as the program directory, starting in start_dir, and
// returns its exit status.
inline int RunHeadlessIn(const std::string& program_dir, const std::string& start_dir,
                         const std::string& script, std::vector<std::string> more = {}) {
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

inline std::vector<uint8_t> ReadPngRgba(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

// Compares a shot with tests/e2e/golden/NAME. KAVO_UPDATE_GOLDEN=1 writes the shot there
// instead (look at it before committing it).
inline void ExpectMatchesGolden(const std::string& shot, const std::string& name) {
  const std::string golden = std::string(KAVO_TEST_SOURCE_DIR) + "/e2e/golden/" + name;
  if (const char* update = std::getenv("KAVO_UPDATE_GOLDEN"); update && *update == '1') {
    std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
    std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  const std::vector<uint8_t> actual = ReadPngRgba(shot, w1, h1);
  const std::vector<uint8_t> expected = ReadPngRgba(golden, w2, h2);
  ASSERT_FALSE(actual.empty()) << "cannot read " << shot;
  ASSERT_FALSE(expected.empty()) << "cannot read " << golden;
  ASSERT_EQ(w1, w2);
  ASSERT_EQ(h1, h2);
  size_t differing = 0;
  for (size_t i = 0; i < actual.size(); i += 4) {
    if (std::memcmp(&actual[i], &expected[i], 4) != 0) ++differing;
  }
  EXPECT_EQ(differing, 0u) << "pixels differ from " << golden << "; the shot is " << shot;
}

}  // namespace kavo::e2e
