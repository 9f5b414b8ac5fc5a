// A fresh program with the bridge module and its stand-in: display programs and note lists per
// track, a call log, module texts, channel label bitmaps and the sharp note names, all placed in
// the module image as a real module keeps them.
#pragma once

#include "machine/machine.h"
#include "pc98/fonts.h"
#include "pc98/vram.h"
#include "shell/app_state.h"
#include "shell/program.h"
#include "support/fake_module.h"
#include "support/golden.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavo::testing {

class PlayTest : public ProgramFixture {
 protected:
  static constexpr uint16_t kLabelTable = 0x4000;
  static constexpr uint16_t kHomeText = 0x3000;
  static constexpr uint16_t kScreenText1 = 0x3040;
  static constexpr uint16_t kScreenText2 = 0x3080;
  static constexpr uint16_t kNoteNames = 0x3100;

  void SetUp() override {
    ProgramFixture::SetUp();
    LoadBridge();
    GiveModuleBuffers();
    const uint16_t seg = App().moduleImage.seg;
    ModuleShared& shared = Shared();
    shared.moduleFlags = kModuleLivePlayData;
    shared.lineCount = 8;
    shared.trackCount = 8;
    shared.meterChannelCount = 16;
    shared.homeKeyTextOffset = kHomeText;
    shared.screenText1Offset = kScreenText1;
    shared.screenText2Offset = kScreenText2;
    shared.channelLabelOffset = kLabelTable;
    machine.memory().WriteString(MakeFar(seg, kHomeText), "HOME:MODE");
    machine.memory().WriteString(MakeFar(seg, kScreenText1), "TEST DRIVER");
    machine.memory().WriteString(MakeFar(seg, kScreenText2), "MIDI 16CH");
    for (int n = 0; n < 64; ++n) {
      for (int r = 0; r < 14; ++r) {
        const uint16_t at = static_cast<uint16_t>(kLabelTable + n * 28 + r * 2);
        machine.memory().Write8(MakeFar(seg, at), LabelByte(n, r, 0));
        machine.memory().Write8(MakeFar(seg, at + 1), LabelByte(n, r, 1));
      }
    }
    static constexpr std::array<std::string_view, 12> kSharp = {
        "c ", "c\xEB", "d ", "d\xEB", "e ", "f ", "f\xEB", "g ", "g\xEB", "a ", "a\xEB", "b "};
    AppState& app = App();
    for (size_t i = 0; i < 12; ++i) {
      app.noteNames[i] = MakeFar(seg, static_cast<uint16_t>(kNoteNames + 3 * i));
      machine.memory().WriteString(app.noteNames[i], kSharp[i]);
    }
  }

  // Label n: its number in two 8×8 digits, rows 3-10 of the 14.
  static uint8_t LabelByte(int n, int row, int half) {
    if (row < 3 || row > 10) return 0;
    const int digit = half == 0 ? (n / 10) % 10 : n % 10;
    return Font8x8[(('0' + digit) - 0x20) * 8 + (row - 3)];
  }

  // The arguments of the module calls of one function code, in order.
  std::vector<uint8_t> ArgsOf(uint8_t code) const { return module.ArgsOf(code); }

  uint8_t Plane(int plane, uint16_t offset) {
    return machine.memory().Read8(MakeFar(kPlaneSegments[static_cast<size_t>(plane)], offset));
  }
  void SetPlane(int plane, uint16_t offset, uint8_t value) {
    machine.memory().Write8(MakeFar(kPlaneSegments[static_cast<size_t>(plane)], offset), value);
  }
  int Pixel(int x, int y) { return machine.display().PixelIndex(x, y); }
  std::vector<uint8_t> Planes() {
    std::vector<uint8_t> bytes;
    for (int p = 0; p < kVramPlanes; ++p) {
      const auto plane = machine.display().Plane(p);
      bytes.insert(bytes.end(), plane.begin(), plane.end());
    }
    return bytes;
  }
  std::string LineText() const {
    const auto& buf = App().lineBuf;
    return std::string(buf.begin(), std::find(buf.begin(), buf.end(), uint8_t{0}));
  }

  FakeModule module{machine};
  // The stand-in's display programs and notes by track, and its call log, by short names.
  std::map<uint8_t, std::vector<uint8_t>>& programs = module.programs;
  std::map<uint8_t, FakeModule::Notes>& notes = module.notes;
  std::vector<FakeModule::Call>& calls = module.calls;
};

// The composed screen against tests/play/golden/<name>.png.
inline void ExpectScreenMatchesGolden(Machine& machine, const std::string& name) {
  ExpectMatchesGolden(machine.display().ComposeRgba(), GoldenPath("play", name + ".png"));
}

}  // namespace kavo::testing
