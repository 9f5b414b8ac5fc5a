// The module information screen: a header and two lines of the module's own information text
// below the play display.
#include "module/call_gate.h"
#include "pc98/primitives.h"
#include "pc98/text.h"
#include "pc98/text_format.h"
#include "play/input_commands.h"
#include "play/play_control.h"
#include "play/status_lines.h"
#include "shell/app_state.h"
#include "shell/screens.h"

namespace kavo {
namespace {

// ［使用モジュール情報］
constexpr const char* kInfoHeader =
    "\x81\x6D\x8E\x67\x97\x70\x83\x82\x83\x57\x83\x85\x81\x5B\x83\x8B\x8F\xEE\x95\xF1\x81\x6E";
constexpr uint16_t kHeaderPosition = 0x6A90;  // row 341
constexpr uint16_t kLine1Position = 0x70D0;   // row 361
constexpr uint16_t kLine2Position = 0x7710;   // row 381
constexpr uint16_t kWrappedLineBytes = 161;
constexpr ColourByte kTextColour = 1;

}  // namespace

void ModuleInfoScreen() {
  AppState& app = App();
  const ModuleShared& shared = Shared();
  ClearMessageArea();
  const FarPtr lines = shared.work1;
  WrapText(lines, MakeFar(app.moduleImage.seg, shared.infoTextOffset), 80, 2, 8);
  DrawLargeText(kHeaderPosition, kInfoHeader, kTextColour);
  DrawLargeText(kLine1Position, lines, kTextColour);
  DrawLargeText(kLine2Position, lines + kWrappedLineBytes, kTextColour);

  while (app.screen == kScreenInformation) {
    RefreshPlayDisplay();
    const uint16_t command = ReadCommand();
    HandleChannelKey(command);
    HandleFunctionKey(command);
    app.lastCommand = static_cast<uint8_t>(command);
    switch (command) {
      case CmdUp:
      case CmdRight:
      case CmdDown:
      case CmdLeft:
      case CmdToggleScreen:
        app.screen = app.browseScreen;
        break;
      case CmdExecute:
        RestartMusic();
        break;
      case CmdEscape:
        app.screen = kScreenPlay;
        break;
      case CmdToggleList:
        app.screen = ToggledListScreen();
        break;
      default:
        break;
    }
  }
}

}  // namespace kavo
