// Golden pictures: a frame compared pixel by pixel with a committed PNG that a person has looked
// at. One rule for every suite: with KAVO_UPDATE_GOLDEN=1 in the environment the frame is written
// as the golden picture instead and the test is reported skipped, since it checked nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::testing {

// tests/<folder>/golden/<file> in the source tree; file names its extension.
std::string GoldenPath(std::string_view folder, std::string_view file);

// Compares an RGBA frame (width × height) with the PNG at golden_path. A difference fails the
// test and leaves the frame in the test's temporary directory, named in the message.
void ExpectMatchesGolden(std::span<const uint8_t> rgba, int width, int height,
                         const std::string& golden_path);
// The same for a 640×400 frame of the display.
void ExpectMatchesGolden(std::span<const uint8_t> rgba, const std::string& golden_path);

// A PNG as RGBA, empty when it cannot be read; and a frame written as an RGB PNG.
std::vector<uint8_t> ReadPngRgba(const std::string& path, int& width, int& height);
bool WritePngRgb(const std::string& path, std::span<const uint8_t> rgba, int width, int height);

}  // namespace kavo::testing
