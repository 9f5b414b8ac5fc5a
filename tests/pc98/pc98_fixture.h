// A fresh machine attached as the program's machine, with strings placed in its memory.
#pragma once

#include "machine/machine.h"
#include "pc98/vram.h"
#include "shell/program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kavo {

class Pc98Test : public ::testing::Test {
 protected:
  static constexpr uint16_t kDataSeg = 0x3000;

  Pc98Test() { AttachMachine(&machine); }
  ~Pc98Test() override { AttachMachine(nullptr); }

  // A NUL-terminated copy of text in machine memory.
  FarPtr Str(std::string_view text) {
    const FarPtr at = MakeFar(kDataSeg, next_);
    machine.memory().WriteString(at, text);
    next_ = static_cast<uint16_t>(next_ + text.size() + 1);
    return at;
  }
  uint8_t Plane(int plane, uint16_t offset) {
    return machine.memory().Read8(MakeFar(kPlaneSegments[plane], offset));
  }
  void SetPlane(int plane, uint16_t offset, uint8_t value) {
    machine.memory().Write8(MakeFar(kPlaneSegments[plane], offset), value);
  }
  // Rows of one byte column of a plane, top to bottom.
  std::vector<uint8_t> Column(int plane, uint16_t position, int rows) {
    std::vector<uint8_t> bytes;
    for (int r = 0; r < rows; ++r) bytes.push_back(Plane(plane, uint16_t(position + 80 * r)));
    return bytes;
  }
  void FillPlanes(uint8_t value) {
    for (int p = 0; p < kVramPlanes; ++p) {
      machine.memory().Fill(MakeFar(kPlaneSegments[p], 0), kVramPlaneBytes, value);
    }
  }

  Machine machine;

 private:
  uint16_t next_ = 0x100;
};

}  // namespace kavo
