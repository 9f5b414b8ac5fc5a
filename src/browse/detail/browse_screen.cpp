#include "browse/detail/browse_screen.h"

#include "module/call_gate.h"
#include "pc98/text.h"
#include "pc98/text_format.h"
#include "play/input_commands.h"
#include "shell/app_state.h"
#include "shell/program.h"
#include "shell/program_data.h"

namespace kavo::detail {
namespace {

constexpr uint8_t kKeyboardBios = 0x18;
constexpr uint8_t kCapsLock = 0x02;
constexpr uint8_t kKanaLock = 0x04;
constexpr uint16_t kOptionCapsLock = 0x0002;  // option C

}  // namespace

void DrawEntryCount() {
  Memory& mem = TheMachine().memory();
  const FarPtr text = ProgramData(kBrowseNumberText);
  mem.Write8(text, '/');
  FormatDecimal(text + 1, App().entryCount, 4);
  DrawText12(kEntryCountPosition, text, kTextColour);
}

void DrawCurrentDir() {
  const FarPtr text = AppField(&AppState::pathBuf);
  TheMachine().memory().WriteString(
      text, TheMachine().memory().ReadString(AppField(&AppState::currentDir), 80));
  PadWithSpaces(text, kCurrentDirColumns);
  DrawText12(kCurrentDirPosition, text, kTextColour);
}

bool PlayLockOn() {
  ModuleRegs& regs = TheModuleRegs();
  regs.ax = 0x0200;
  CallInterrupt(kKeyboardBios, regs);
  const uint8_t lock = (App().optionFlags & kOptionCapsLock) ? kCapsLock : kKanaLock;
  return (regs.ax & lock) != 0;
}

uint16_t TakeReplayedCommand() {
  AppState& app = App();
  const uint16_t command =
      app.lastCommand >= CmdUp && app.lastCommand <= CmdLeft ? app.lastCommand : CmdNone;
  app.lastCommand = 0;
  return command;
}

}  // namespace kavo::detail
