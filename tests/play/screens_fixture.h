// The program with the bridge test module loaded into its image buffer: every module call goes
// through the real gate into the module's code and on to the stand-in, which answers as a driver
// module would (information lines, extra files, configuration items, load results) and logs
// every call.
#pragma once

#include "machine/machine.h"
#include "machine/pc98_keys.h"
#include "pc98/fonts.h"
#include "pc98/graphics_screen.h"
#include "pc98/vram.h"
#include "play/main_screen.h"
#include "play/play_clock.h"
#include "play/status_lines.h"
#include "play_fixture.h"
#include "shell/app_state.h"
#include "shell/program.h"
#include "shell/screens.h"
#include "support/fake_module.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kavo::testing {

using ModuleCall = FakeModule::Call;

class ScreensTest : public ProgramFixture {
 protected:
  // Texts the module keeps in its own segment.
  static constexpr uint16_t kPlayingName = 0x1000;
  static constexpr uint16_t kErrorText = 0x1100;
  static constexpr uint16_t kExtraLabels = 0x1200;
  static constexpr uint16_t kHomeText = 0x1240;
  static constexpr uint16_t kInfoText = 0x1300;
  static constexpr uint16_t kLabelTable = 0x2000;
  static constexpr uint16_t kScreenText1 = 0x1280;
  static constexpr uint16_t kScreenText2 = 0x12C0;

  void SetUp() override {
    ProgramFixture::SetUp();
    LoadBridge();
    GiveModuleBuffers();
    ModuleShared& shared = Shared();
    shared.lineCount = 1;
    shared.trackCount = 1;
    shared.meterChannelCount = 16;
    shared.playingNamePtr = Module(kPlayingName);
    shared.extraLabelsOffset = kExtraLabels;
    shared.homeKeyTextOffset = kHomeText;
    shared.infoTextOffset = kInfoText;
    shared.channelLabelOffset = kLabelTable;
    SetModuleText(kPlayingName, "SONG.MID");
    SetModuleText(kExtraLabels, "");
    SetModuleText(kHomeText, "MODE A");
    SetModuleText(kInfoText, "");
    App().browseScreen = kScreenFiler;

    // Information lines, extra files, load results and configuration items as the maps below
    // hold them.
    module.answers[kModGetInfoLine] = [this](Regs& regs) {
      if (auto it = info_lines.find(regs.ah()); it != info_lines.end()) {
        machine.memory().WriteString(work1, it->second);
      }
    };
    module.answers[kModGetExtraFile] = [this](Regs& regs) {
      machine.memory().WriteString(work1,
                                   regs.ah() < extra_files.size() ? extra_files[regs.ah()] : "");
    };
    module.answers[kModLoadAndPlay] = [this](Regs& regs) {
      if (load_error.empty()) {
        regs.ax = 0;
      } else {
        SetModuleText(kErrorText, load_error);
        regs.ax = 1;
        regs.ds = App().moduleImage.seg;
        regs.dx = kErrorText;
      }
    };
    module.answers[kModGetConfigItem] = [this](Regs& regs) {
      machine.memory().WriteString(work1, ConfigText(regs.ah()));
    };
    module.answers[kModChangeConfigItem] = [this](Regs& regs) {
      const uint8_t item = regs.ah();
      if (item < config_values.size()) config_values[item] += regs.dx == kConfigPrevious ? -1 : 1;
    };
  }

  void SetPlayingName(std::string_view name) { SetModuleText(kPlayingName, name); }

  std::string ConfigText(uint8_t item) const {
    if (item >= config_values.size()) return "";
    const std::string name =
        item < config_names.size() ? config_names[item] : "ITEM " + std::to_string(item);
    return name + " = " + std::to_string(config_values[item]);
  }
  void SetConfigItems(int count) {
    config_values.assign(static_cast<size_t>(count), 0);
    Shared().configItemCount = static_cast<uint8_t>(count);
    Shared().moduleFlags |= kModuleConfigItems;
  }

  std::vector<ModuleCall> CallsOf(uint8_t code) const { return module.CallsOf(code); }
  std::vector<uint8_t> ArgsOf(uint8_t code) const { return module.ArgsOf(code); }

  // Counts the keyboard BIOS calls by function, passing each on to the BIOS.
  void WatchKeyboardBios() {
    const FarPtr bios = machine.GetVector(0x18);
    machine.SetService(0x18, [this, bios](Regs& regs) {
      ++bios_calls[regs.ah()];
      machine.InvokeHandler(bios, regs);
    });
  }

  // Runs fn once virtual time has moved on by ns, from inside the program's next wait.
  void After(uint64_t ns, std::function<void()> fn) {
    machine.At(machine.now_ns() + ns, std::move(fn));
  }

  // All four planes of a band of pixel rows.
  std::vector<uint8_t> Rows(int first, int count) {
    std::vector<uint8_t> bytes;
    for (int p = 0; p < kVramPlanes; ++p) {
      const FarPtr at = MakeFar(kPlaneSegments[static_cast<size_t>(p)], VramPosition(first, 0));
      for (int i = 0; i < count * kVramRowBytes; ++i)
        bytes.push_back(machine.memory().Read8(at + i));
    }
    return bytes;
  }
  void ClearPlanes() {
    for (uint16_t seg : kPlaneSegments) machine.memory().Fill(MakeFar(seg, 0), kVramPlaneBytes, 0);
  }

  // The whole play display as start-up leaves it, at full brightness: four status lines of six
  // tracks, 16 meter channels labelled with their numbers.
  void DrawPlayDisplay() {
    ModuleShared& shared = Shared();
    shared.lineCount = 4;
    shared.trackCount = 6;
    shared.screenText1Offset = kScreenText1;
    shared.screenText2Offset = kScreenText2;
    SetModuleText(kScreenText1, "BRIDGE TEST");
    SetModuleText(kScreenText2, "MODULE");
    for (int n = 0; n < 64; ++n) {
      for (int r = 0; r < 14; ++r) {
        const auto at = static_cast<uint16_t>(kLabelTable + n * 28 + r * 2);
        for (int half = 0; half < 2; ++half) {
          const int digit = half == 0 ? n / 10 : n % 10;
          const uint8_t bits = r < 3 || r > 10 ? 0 : Font8x8[('0' + digit - 0x20) * 8 + r - 3];
          machine.memory().Write8(Module(static_cast<uint16_t>(at + half)), bits);
        }
      }
    }
    App().trackScrollMax = 2;
    DrawMainScreen();
    SetStatusLineLayout(shared.lineCount);
    TimePanelLastShown() = 255;
    SetPaletteBrightness(100);
  }

  // The composed screen against tests/play/golden/<name>.png.
  void ExpectScreenMatchesGolden(const std::string& name) {
    testing::ExpectScreenMatchesGolden(machine, name);
  }

  FakeModule module{machine};
  // The stand-in's call log and after-call hook, by their short names.
  std::vector<ModuleCall>& calls = module.calls;
  std::function<void(uint8_t code, Regs& regs)>& on_call = module.on_call;
  std::map<uint8_t, std::string> info_lines;
  std::vector<std::string> extra_files;
  std::vector<int> config_values;
  std::vector<std::string> config_names;
  std::string load_error;
  std::map<uint8_t, int> bios_calls;
};

}  // namespace kavo::testing
