// The program with the bridge test module loaded into its image buffer: every module call goes
// through the real gate into the module's code, which hands it to ModuleDouble through its trap
// interrupt. The double answers as a driver module would (information lines, extra files,
// configuration items, load results) and logs every call.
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

struct ModuleCall {
  uint8_t code;
  uint8_t ah;
  uint16_t dx;
};

class ScreensTest : public ProgramFixture {
 protected:
  static constexpr uint8_t kBridgeTrap = 0xF0;
  // Texts the module keeps in its own segment.
  static constexpr uint16_t kPlayingName = 0x1000;
  static constexpr uint16_t kErrorText = 0x1100;
  static constexpr uint16_t kExtraLabels = 0x1200;
  static constexpr uint16_t kHomeText = 0x1240;
  static constexpr uint16_t kInfoText = 0x1300;
  static constexpr uint16_t kLabelTable = 0x2000;
  static constexpr uint16_t kScreenText1 = 0x1280;
  static constexpr uint16_t kScreenText2 = 0x12C0;
  static constexpr uint16_t kWork1Bytes = 1024;

  void SetUp() override {
    ProgramFixture::SetUp();
    LoadBridge();
    machine.SetService(kBridgeTrap, [this](Regs& regs) { OnModuleCall(regs); });
    work1 = machine.heap().Allocate(kWork1Bytes);
    ASSERT_FALSE(work1.IsNull());

    ModuleShared& shared = Shared();
    shared.work1 = work1;
    shared.workSize1 = kWork1Bytes;
    shared.lineCount = 1;
    shared.trackCount = 1;
    shared.meterChannelCount = 16;
    shared.playingNamePtr = Module(kPlayingName);
    shared.extraLabelsOffset = kExtraLabels;
    shared.homeKeyTextOffset = kHomeText;
    shared.infoTextOffset = kInfoText;
    shared.channelLabelOffset = kLabelTable;
    shared.displayProgramPtr = AppField(&AppState::displayProgram);
    shared.meterDataPtr = AppField(&AppState::meterData);
    shared.noteListAPtr = AppField(&AppState::noteListA);
    shared.noteListBPtr = AppField(&AppState::noteListB);
    SetModuleText(kPlayingName, "SONG.MID");
    SetModuleText(kExtraLabels, "");
    SetModuleText(kHomeText, "MODE A");
    SetModuleText(kInfoText, "");

    AppState& app = App();
    app.browseScreen = kScreenFiler;
    app.noteListA.fill(0xFF);
    app.noteListB.fill(0xFF);
    for (auto& line : app.lineNotesA) line.fill(0xFF);
    for (auto& line : app.lineNotesB) line.fill(0xFF);
  }

  void SetPlayingName(std::string_view name) { SetModuleText(kPlayingName, name); }

  // The module's side of every call. Tests add to it through the maps below and `on_call`.
  void OnModuleCall(Regs& regs) {
    const uint8_t code = regs.al();
    const uint8_t ah = regs.ah();
    calls.push_back({code, ah, regs.dx});
    Memory& mem = machine.memory();
    switch (code) {
      case kModGetInfoLine:
        if (auto it = info_lines.find(ah); it != info_lines.end())
          mem.WriteString(work1, it->second);
        break;
      case kModGetExtraFile:
        mem.WriteString(work1, ah < extra_files.size() ? extra_files[ah] : "");
        break;
      case kModLoadAndPlay:
        if (load_error.empty()) {
          regs.ax = 0;
        } else {
          SetModuleText(kErrorText, load_error);
          regs.ax = 1;
          regs.ds = App().moduleImage.seg;
          regs.dx = kErrorText;
        }
        break;
      case kModGetConfigItem:
        mem.WriteString(work1, ConfigText(ah));
        break;
      case kModChangeConfigItem:
        if (ah < config_values.size()) config_values[ah] += regs.dx == 2 ? -1 : 1;
        break;
      case kModGetTrackDisplay:
        mem.Write16(AppField(&AppState::displayProgram), 0xFEFE);
        break;
      case kModGetTrackNotes:
        App().noteListA.fill(0xFF);
        App().noteListB.fill(0xFF);
        break;
      case kModGetTempoLoop:
        regs.ax = 0x7801;
        break;
      case kModTick:
        regs.ax = ticks_count ? 1 : 0;
        break;
      default:
        break;
    }
    if (on_call) on_call(code, regs);
  }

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

  // The calls of one function code, in order; calls made from interrupts (frame, tick) and by
  // the play display are left out unless asked for.
  std::vector<ModuleCall> CallsOf(uint8_t code) const {
    std::vector<ModuleCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [code](const ModuleCall& c) { return c.code == code; });
    return out;
  }
  std::vector<uint8_t> ArgsOf(uint8_t code) const {
    std::vector<uint8_t> out;
    for (const ModuleCall& c : CallsOf(code)) out.push_back(c.ah);
    return out;
  }

  // Counts the keyboard BIOS calls by function, passing each on to the BIOS.
  void WatchKeyboardBios() {
    const FarPtr bios = machine.GetVector(0x18);
    machine.SetService(0x18, [this, bios](Regs& regs) {
      ++bios_calls[regs.ah()];
      machine.InvokeHandler(bios, regs);
    });
  }

  // The key word of a named key with a shift state (Keyboard::kShift, kCtrl).
  static uint16_t Key(std::string_view name, uint8_t shift = 0) {
    const pc98_keys::Key* key = pc98_keys::FindKey(name);
    EXPECT_NE(key, nullptr) << name;
    return key != nullptr ? pc98_keys::KeyWord(*key, shift) : 0;
  }
  void PushKeys(std::initializer_list<uint16_t> keys) {
    for (uint16_t key : keys) ASSERT_TRUE(machine.keyboard().PushKey(key));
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

  // The composed screen against tests/play/golden/<name>.png (KAVO_UPDATE_GOLDEN rewrites it).
  ::testing::AssertionResult ScreenMatchesGolden(const std::string& name) {
    return MatchesGolden(machine, name);
  }

  FarPtr work1;
  std::vector<ModuleCall> calls;
  std::map<uint8_t, std::string> info_lines;
  std::vector<std::string> extra_files;
  std::vector<int> config_values;
  std::vector<std::string> config_names;
  std::string load_error;
  bool ticks_count = true;
  std::function<void(uint8_t code, Regs& regs)> on_call;  // after the double's own answer
  std::map<uint8_t, int> bios_calls;
};

}  // namespace kavo::testing
