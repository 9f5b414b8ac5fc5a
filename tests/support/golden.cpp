#include "support/golden.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kavo::testing {

std::string GoldenPath(std::string_view folder, std::string_view file) {
  return std::string(KAVO_TEST_SOURCE_DIR) + "/" + std::string(folder) + "/golden/" +
         std::string(file);
}

std::vector<uint8_t> ReadPngRgba(const std::string& path, int& width, int& height) {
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

bool WritePngRgb(const std::string& path, std::span<const uint8_t> rgba, int width, int height) {
  std::vector<uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (size_t p = 0; p + 3 < rgba.size(); p += 4) rgb.insert(rgb.end(), &rgba[p], &rgba[p + 3]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

void ExpectMatchesGolden(std::span<const uint8_t> rgba, int width, int height,
                         const std::string& golden_path) {
  if (const char* update = std::getenv("KAVO_UPDATE_GOLDEN");
      update && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(golden_path).parent_path());
    ASSERT_TRUE(WritePngRgb(golden_path, rgba, width, height)) << "cannot write " << golden_path;
    GTEST_SKIP() << "golden picture written: " << golden_path;
  }
  int golden_width = 0, golden_height = 0;
  const std::vector<uint8_t> golden = ReadPngRgba(golden_path, golden_width, golden_height);
  ASSERT_FALSE(golden.empty()) << "cannot read " << golden_path;
  ASSERT_EQ(golden_width, width) << golden_path;
  ASSERT_EQ(golden_height, height) << golden_path;
  ASSERT_EQ(golden.size(), rgba.size()) << golden_path;
  size_t differing = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    differing += std::memcmp(&rgba[i], &golden[i], 4) != 0;
  }
  if (differing == 0) return;
  const std::string actual =
      ::testing::TempDir() + std::filesystem::path(golden_path).stem().string() + ".actual.png";
  WritePngRgb(actual, rgba, width, height);
  ADD_FAILURE() << differing << " pixels differ from " << golden_path << "; this run: " << actual;
}

void ExpectMatchesGolden(std::span<const uint8_t> rgba, const std::string& golden_path) {
  ExpectMatchesGolden(rgba, 640, 400, golden_path);
}

}  // namespace kavo::testing
