// The drive change screen (screen 4): asks for a drive letter with a blinking mark, makes that
// drive current and returns to the last browse screen with the list rebuilt.
#include "browse/detail/browse_screen.h"
#include "browse/file_list.h"
#include "pc98/primitives.h"
#include "pc98/text.h"
#include "pc98/vsync.h"
#include "play/input_commands.h"
#include "play/play_control.h"
#include "play/status_lines.h"
#include "shell/app_state.h"
#include "shell/dos_calls.h"
#include "shell/screens.h"

#include <array>
#include <cstdint>

namespace kavo {
namespace {

using namespace detail;

constexpr uint16_t kPromptPosition = 0x709D;  // line 360, column 29
constexpr uint16_t kMarkPosition = 0x70B1;    // line 360, column 49
// "変更先のドライブは？■", "■" and the full-width blank.
constexpr const char* kPrompt =
    "\x95\xCF\x8D\x58\x90\xE6\x82\xCC\x83\x68\x83\x89\x83\x43\x83\x75\x82\xCD\x81\x48\x81\xA1";
constexpr const char* kMarkShown = "\x81\xA1";
constexpr const char* kMarkHidden = "\x81\x40";
constexpr int kBlinkCounter = 3;
constexpr uint8_t kBlinkFrames = 20;  // the mark changes when the counter passes this

// Scan codes of the letters A to Z; the position is the drive number.
constexpr std::array<uint8_t, 26> kDriveKeys = {
    0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17, 0x23, 0x24, 0x25, 0x2F,
    0x2E, 0x18, 0x19, 0x10, 0x13, 0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29,
};

// Makes drive current when it answers; false leaves the screen as it is.
bool SelectDrive(uint8_t drive) {
  AppState& app = App();
  app.critErrorCode = -1;
  DosSelectDrive(drive);
  if (app.critErrorCode >= 0) return false;
  return DosGetCurrentDirectory(static_cast<uint8_t>(drive + 1), AppField(&AppState::pathBuf)) == 0;
}

}  // namespace

void DriveChangeScreen() {
  AppState& app = App();
  ClearMessageArea();
  DrawText16(kPromptPosition, kPrompt, kTextColour);
  bool markShown = true;

  while (app.screen == kScreenDrive) {
    ResetFrameCounter(kBlinkCounter);
    uint16_t command = ReadCommand();
    while (command == CmdNone) {
      RefreshPlayDisplay();
      if (GetFrameCounter(kBlinkCounter) > kBlinkFrames) {
        ResetFrameCounter(kBlinkCounter);
        DrawText16(kMarkPosition, markShown ? kMarkHidden : kMarkShown, kTextColour);
        markShown = !markShown;
      }
      command = ReadCommand();
    }
    HandleFunctionKey(command);
    app.lastCommand = static_cast<uint8_t>(command);
    if (command == CmdEscape || command == CmdToggleScreen) {
      app.screen = app.browseScreen;
    } else if (command == CmdToggleList) {
      app.screen = ToggledListScreen();
    } else {
      const uint8_t scan = static_cast<uint8_t>(command >> 8);
      for (uint8_t drive = 0; drive < kDriveKeys.size(); ++drive) {
        if (kDriveKeys[drive] != scan) continue;
        if (SelectDrive(drive)) {
          app.screen = app.browseScreen;
          if (app.entryListState == kBlockHeld) ScanDirectory();
          app.titlesStale = 1;
        }
        break;
      }
    }
  }
}

}  // namespace kavo
