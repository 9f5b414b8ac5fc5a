#include "browse/detail/browse_screen.h"

#include "browse/file_list.h"
#include "module/call_gate.h"
#include "pc98/text.h"
#include "pc98/text_format.h"
#include "play/input_commands.h"
#include "play/play_screen.h"
#include "shell/app_state.h"
#include "shell/program.h"
#include "shell/program_data.h"
#include "shell/screens.h"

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

bool ObtainOrLeave(uint8_t AppState::*state, int (*obtain)(), void (*firstUse)()) {
  AppState& app = App();
  if (app.*state == kBlockNotYet) {
    if (obtain() == 0) {
      firstUse();
      return true;
    }
  } else if (app.*state == kBlockHeld) {
    return true;
  }
  app.screen = kScreenPlay;
  return false;
}

void LeaveForPlayScreen() {
  AppState& app = App();
  if (app.entryCount == 0) {
    app.cursor = 0;
    app.filerTop = 0;
  }
  app.screen = kScreenPlay;
}

void ExecuteEntry(void (*afterDirectoryChange)(), void (*redrawPage)()) {
  AppState& app = App();
  if (app.entryCount == 0) return;
  if (IsDirectoryEntry(app.cursor)) {
    ChangeDirectory(EntryPtr(app.cursor));
    afterDirectoryChange();
    return;
  }
  if (LoadAndPlay(EntryPtr(app.cursor)) != 0) {
    redrawPage();
  } else if (PlayLockOn()) {
    LeaveForPlayScreen();
  }
}

uint16_t TakeReplayedCommand() {
  AppState& app = App();
  const uint16_t command =
      app.lastCommand >= CmdUp && app.lastCommand <= CmdLeft ? app.lastCommand : CmdNone;
  app.lastCommand = 0;
  return command;
}

void NextListPage(uint16_t& top, uint16_t page) {
  AppState& app = App();
  if (app.entryCount >= page && top < app.entryCount - page) {
    top = static_cast<uint16_t>(top + page);
    app.cursor = static_cast<uint16_t>(app.cursor + page);
    if (app.cursor > app.entryCount - 1) app.cursor = static_cast<uint16_t>(app.entryCount - 1);
  } else if (app.entryCount > 0) {
    app.cursor = static_cast<uint16_t>(app.entryCount - 1);
  }
}

void PrevListPage(uint16_t& top, uint16_t page) {
  AppState& app = App();
  if (top >= page) {
    top = static_cast<uint16_t>(top - page);
    app.cursor = static_cast<uint16_t>(app.cursor - page);
  } else {
    app.cursor = top > 0 ? static_cast<uint16_t>(app.cursor - top) : 0;
    top = 0;
  }
}

}  // namespace kavo::detail
