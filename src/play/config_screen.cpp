#include "play/config_screen.h"

#include "module/call_gate.h"
#include "pc98/primitives.h"
#include "pc98/text.h"
#include "pc98/text_format.h"
#include "play/input_commands.h"
#include "play/play_control.h"
#include "play/status_lines.h"
#include "shell/app_state.h"
#include "shell/program.h"
#include "shell/screens.h"

#include <string>

namespace kavo {
namespace {

constexpr uint16_t kScreenLabelPosition = 0x6680;  // row 328, column 0
constexpr uint16_t kFirstLineRow = 340;
constexpr uint16_t kLineRows = 12;
constexpr uint16_t kLines = 5;
constexpr int16_t kLineColumns = 80;
constexpr ColourByte kLabelColour = 13;
constexpr ColourByte kTextColour = 1;
constexpr ColourByte kCursorColour = 0x81;

ConfigCursor gCursor;
RegisterProgramReset reset_cursor{[] { gCursor = ConfigCursor{}; }};

void ChangeItem(uint8_t how) {
  ModChangeConfigItem(static_cast<uint8_t>(gCursor.configItem), how);
  DrawConfigLine(gCursor.configItem, gCursor.configRow, kCursorColour);
}

}  // namespace

const ConfigCursor& TheConfigCursor() { return gCursor; }

void DrawConfigLine(uint16_t item, uint16_t row, ColourByte colour) {
  Memory& mem = TheMachine().memory();
  const FarPtr text = AppField(&AppState::pathBuf);
  // What fits the line: a longer text would run past pathBuf and off the screen line.
  std::string line;
  if (item < Shared().configItemCount) {
    ModGetConfigItem(static_cast<uint8_t>(item));
    line = mem.ReadString(Shared().work1, kLineColumns);
  }
  mem.WriteString(text, line);
  PadWithSpaces(text, kLineColumns);
  DrawText12(static_cast<uint16_t>((kFirstLineRow + kLineRows * row) * kVramRowBytes), text,
             colour);
}

void DrawConfigLines() {
  for (uint16_t r = 0; r < kLines; ++r) {
    DrawConfigLine(static_cast<uint16_t>(gCursor.configItem - gCursor.configRow + r), r,
                   r == gCursor.configRow ? kCursorColour : kTextColour);
  }
}

void ConfigScreen() {
  AppState& app = App();
  const ModuleShared& shared = Shared();
  DrawText8(kScreenLabelPosition, "Config :", kLabelColour);
  ClearMessageArea();
  gCursor = ConfigCursor{};
  DrawConfigLines();
  uint16_t command = CmdNone;
  while (app.screen == kScreenConfig) {
    RefreshPlayDisplay();
    HandleChannelKey(command);
    HandleFunctionKey(command);
    switch (command) {
      case CmdUp:
        if (gCursor.configItem > 0) {
          --gCursor.configItem;
          if (gCursor.configRow > 0) --gCursor.configRow;
          DrawConfigLines();
        }
        break;
      case CmdDown:
        if (gCursor.configItem + 1 < shared.configItemCount) {
          ++gCursor.configItem;
          if (gCursor.configRow < kLines - 1) ++gCursor.configRow;
          DrawConfigLines();
        }
        break;
      case CmdRight:
        ChangeItem(kConfigNext);
        break;
      case CmdLeft:
        ChangeItem(kConfigPrevious);
        break;
      case CmdExecute:
        ChangeItem(kConfigSet);
        break;
      case CmdEscape:
        app.screen = kScreenPlay;
        break;
      case CmdToggleScreen:
        app.screen = app.browseScreen;
        break;
      case CmdToggleList:
        app.screen = ToggledListScreen();
        break;
      default:
        break;
    }
    command = ReadCommand();
  }
}

}  // namespace kavo
