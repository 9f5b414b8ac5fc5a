#include "play/play_control.h"

#include "module/call_gate.h"
#include "play/help_screen.h"
#include "play/play_clock.h"
#include "shell/app_state.h"
#include "shell/screens.h"

#include <array>

namespace kavo {
namespace {

constexpr uint8_t kKeyboardBios = 0x18;
constexpr uint8_t kShiftBit = 0x01;

// Scan codes with the character code cleared: L, f1, f2, f6-f10, then the SHIFT codes, then
// CTRL+f7 to CTRL+f9, which go to the module's f7-f9 functions as well (it tells them apart).
constexpr std::array<uint16_t, 18> kFunctionKeys = {0x2500, 0x6200, 0x6300, 0x6700, 0x6800, 0x6900,
                                                    0x6A00, 0x6B00, 0x8200, 0x8300, 0x8700, 0x8800,
                                                    0x8900, 0x8A00, 0x8B00, 0x9800, 0x9900, 0x9A00};

// Position p gives channel p - 2 (-2 toggle all, -1 all on); 41 and above fold the Q row onto
// the keypad's channels 11-22.
constexpr std::array<uint8_t, 56> kChannelKeys = {
    0x0C, 0x0D,                                                              // ^ ¥
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,        // 1 to -
    0x4E, 0x4F, 0x50, 0x4A, 0x4B, 0x4C, 0x46, 0x47, 0x48, 0x42, 0x43, 0x44,  // keypad
    0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24,                          // A to K
    0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32,              // Z to /
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,  // Q to [
    0xFF};
constexpr uint16_t kHelpKey = 0x3F00;  // HELP
constexpr int kShiftF1 = 0x82;
constexpr int kCtrlF1 = 0x92;
constexpr int kShiftOffset = 0x20;
constexpr int kCtrlOffset = 0x30;

constexpr int kToggleAll = -2;
constexpr int kAllOn = -1;
constexpr int kQRowFold = 30;
constexpr int kFoldFrom = 41;
constexpr int kSwitchedChannels = 32;

bool ShiftDown() {
  ModuleRegs& regs = TheModuleRegs();
  regs.ax = 0x0200;
  CallInterrupt(kKeyboardBios, regs);
  return regs.ax & kShiftBit;
}

}  // namespace

void RestartMusic() {
  ModRestart();
  ResetPlayClock();
}

void HandleFunctionKey(uint16_t value) {
  const uint16_t k = value & 0xFF00;
  if (k == kHelpKey) {
    ToggleHelp();
    return;
  }
  bool listed = false;
  for (uint16_t key : kFunctionKeys) listed = listed || key == k;
  if (!listed) return;
  AppState& app = App();
  // SHIFT+f1 to SHIFT+f10 (82h-8Bh) and the CTRL keys listed act as f1 to f10 (62h-6Bh); the
  // module's keys are told which was pressed.
  const auto pressed = static_cast<uint8_t>(k >> 8);
  const int scan = pressed >= kCtrlF1    ? pressed - kCtrlOffset
                   : pressed >= kShiftF1 ? pressed - kShiftOffset
                                         : pressed;
  switch (scan) {
    case 0x25:  // L
    case 0x62:  // f1
      app.screen = kScreenDrive;
      break;
    case 0x63: {  // f2
      const ModuleShared& shared = Shared();
      if ((shared.moduleFlags & kModuleConfigItems) && shared.configItemCount > 0)
        app.screen = kScreenConfig;
      break;
    }
    case 0x67:  // f6
      RestartMusic();
      break;
    case 0x68:
      ModKeyF7(pressed);
      break;
    case 0x69:
      ModKeyF8(pressed);
      break;
    case 0x6A:
      ModKeyF9(pressed);
      break;
    case 0x6B:  // f10
      app.screen = kScreenInformation;
      break;
    default:
      break;
  }
}

void HandleChannelKey(uint16_t value) {
  const uint8_t scan = value >> 8;
  int position = 0;
  while (kChannelKeys[position] != 0xFF && kChannelKeys[position] != scan) ++position;
  if (kChannelKeys[position] == 0xFF) return;
  int channel = position - 2;
  if (channel >= kFoldFrom) channel -= kQRowFold;

  if (channel == kToggleAll || channel == kAllOn) {
    const uint8_t mode = channel == kToggleAll ? kChannelToggle : kChannelOn;
    for (int j = 0; j < kSwitchedChannels; ++j) ModChannelSwitch(static_cast<uint8_t>(j), mode);
    return;
  }
  if (!ShiftDown()) {
    ModChannelSwitch(static_cast<uint8_t>(channel), kChannelToggle);
    return;
  }
  for (int j = 0; j < kSwitchedChannels; ++j) {
    ModChannelSwitch(static_cast<uint8_t>(j), j == channel ? kChannelOn : kChannelOff);
  }
}

uint8_t ToggledListScreen() {
  const bool titles =
      App().browseScreen == kScreenFiler && (Shared().moduleFlags & kModuleGivesTitles) != 0;
  return titles ? kScreenTitles : kScreenFiler;
}

}  // namespace kavo
