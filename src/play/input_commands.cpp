#include "play/input_commands.h"

#include "module/call_gate.h"
#include "pc98/primitives.h"
#include "pc98/text.h"
#include "play/main_screen.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <array>

namespace kavo {
namespace {

constexpr uint8_t kKeyboardBios = 0x18;
constexpr uint8_t kShiftBit = 0x01;
constexpr uint8_t kCtrlBit = 0x10;
constexpr uint8_t kCursorGroup = 7;  // scan codes 38h-3Fh
constexpr uint16_t kEscKeyWord = 0x001B;
constexpr uint8_t kRollUpScan = 0x36;
constexpr uint8_t kRollDownScan = 0x37;

struct KeyCommand {
  uint8_t scan;
  uint16_t command;
};
// ROLL UP and ROLL DOWN give the page commands here; with SHIFT the track-scroll commands.
constexpr std::array<KeyCommand, 15> kKeyTable = {{
    {0x0E, CmdParentDir},
    {0x0F, CmdToggleScreen},
    {0x1C, CmdExecute},
    {0x34, CmdSpace},
    {0x35, CmdToggleScreen},
    {kRollUpScan, CmdNextPage},
    {kRollDownScan, CmdPrevPage},
    {0x38, CmdMeterScrollLeft},
    {0x39, CmdMeterScrollRight},
    {0x3A, CmdUp},
    {0x3B, CmdLeft},
    {0x3C, CmdRight},
    {0x3D, CmdDown},
    {0x3E, CmdModuleKey},
    {0x51, CmdToggleList},
}};

struct HeldKey {
  uint8_t bit;
  uint16_t command;
};
// Group 7 while SHIFT is down, tested in this order; the last hit wins.
constexpr std::array<HeldKey, 6> kHeldKeys = {{
    {0x04, CmdUp},
    {0x10, CmdRight},
    {0x20, CmdDown},
    {0x08, CmdLeft},
    {0x01, CmdMeterScrollLeft},
    {0x02, CmdMeterScrollRight},
}};

constexpr uint16_t kHomeKeyTextPosition = 0x1593;  // row 69, byte column 3
constexpr int kMeterWindow = 28;
constexpr uint8_t kArrowUp = 1;
constexpr uint8_t kArrowDown = 2;
constexpr uint8_t kArrowsBoth = 3;

ModuleRegs& BiosCall(uint8_t function, uint8_t al = 0) {
  ModuleRegs& regs = TheModuleRegs();
  regs.ax = static_cast<uint16_t>(function << 8 | al);
  CallInterrupt(kKeyboardBios, regs);
  return regs;
}

void CarryOut(uint16_t command) {
  AppState& app = App();
  ModuleShared& shared = Shared();
  switch (command) {
    case CmdTrackScrollDown:
      if (app.trackScrollMax != 0 && app.trackScroll < app.trackScrollMax) {
        ++app.trackScroll;
        DrawTrackScrollArrows(app.trackScroll == app.trackScrollMax ? kArrowUp : kArrowsBoth);
      }
      break;
    case CmdTrackScrollUp:
      if (app.trackScroll > 0) {
        --app.trackScroll;
        DrawTrackScrollArrows(app.trackScroll == 0 ? kArrowDown : kArrowsBoth);
      }
      break;
    case CmdModuleKey:
      if (shared.moduleFlags & kModuleHomeFunction) {
        ModSwitchMode();
        DrawText8(kHomeKeyTextPosition, MakeFar(app.moduleImage.seg, shared.homeKeyTextOffset), 13);
      }
      break;
    case CmdMeterScrollLeft:
      if (shared.meterFirstChannel > 0) {
        --shared.meterFirstChannel;
        DrawMeterLabels();
      }
      break;
    case CmdMeterScrollRight:
      if (shared.meterChannelCount > kMeterWindow &&
          shared.meterFirstChannel < shared.meterChannelCount - kMeterWindow) {
        ++shared.meterFirstChannel;
        DrawMeterLabels();
      }
      break;
    default:
      break;
  }
}

}  // namespace

uint16_t PollKey() {
  if (BiosCall(0x01).bx >> 8 != 1) return 0;
  return BiosCall(0x00).ax;
}

uint16_t ReadCommand() {
  const uint16_t key = PollKey();
  const uint8_t scan = (key >> 8) & 0x7F;
  const uint8_t shift = BiosCall(0x02).ax & (kShiftBit | kCtrlBit);
  const uint8_t held = BiosCall(0x04, kCursorGroup).ax >> 8;

  uint16_t result = key;
  if (shift == 0 && key == kEscKeyWord) result = CmdEscape;
  for (const KeyCommand& entry : kKeyTable) {
    if (entry.scan != scan) continue;
    result = entry.command;
    if (shift & kShiftBit) {
      if (scan == kRollUpScan) result = CmdTrackScrollDown;
      if (scan == kRollDownScan) result = CmdTrackScrollUp;
    }
    break;
  }
  if (shift & kShiftBit) {
    for (const HeldKey& entry : kHeldKeys) {
      if (held & entry.bit) result = entry.command;
    }
  }
  CarryOut(result);
  return result;
}

}  // namespace kavo
