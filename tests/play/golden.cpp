#include "play_fixture.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kavo::testing {

::testing::AssertionResult MatchesGolden(Machine& machine, const std::string& name) {
  const std::string path = std::string(KAVO_TEST_SOURCE_DIR) + "/play/golden/" + name + ".png";
  Display& display = machine.display();
  if (std::getenv("KAVO_UPDATE_GOLDEN") != nullptr) {
    if (!display.WritePng(path)) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    return ::testing::AssertionFailure() << "cannot read " << path;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> golden(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, golden.data(), 0, nullptr)) {
    return ::testing::AssertionFailure() << "cannot decode " << path;
  }
  const std::vector<uint8_t> actual = display.ComposeRgba();
  if (golden.size() != actual.size()) {
    return ::testing::AssertionFailure() << path << ": size differs";
  }
  size_t differing = 0;
  for (size_t i = 0; i < actual.size(); i += 4) {
    differing += std::memcmp(&golden[i], &actual[i], 4) != 0;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  const std::string written = ::testing::TempDir() + name + ".actual.png";
  display.WritePng(written);
  return ::testing::AssertionFailure()
         << differing << " pixels differ from " << path << "; actual picture: " << written;
}

}  // namespace kavo::testing
