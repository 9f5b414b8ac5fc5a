// The key summary screen, laid out as the module information screen: a header and the lines
// below it in the message area; rows 324 to 339 keep what the screen it was opened from drew.
#include "play/help_screen.h"

#include "pc98/primitives.h"
#include "pc98/text.h"
#include "play/input_commands.h"
#include "play/play_control.h"
#include "play/status_lines.h"
#include "shell/app_state.h"
#include "shell/program.h"
#include "shell/screens.h"

#include <array>
#include <string>

namespace kavo {
namespace {

constexpr uint16_t kHeaderPosition = 0x6A90;                                  // row 341, column 0
constexpr std::array<uint16_t, 3> kLinePositions = {0x7030, 0x73F0, 0x77B0};  // rows 359, 371, 383
constexpr ColourByte kTextColour = 1;
constexpr size_t kColumns = 80;

struct HelpPage {
  uint8_t screen;
  const char* header;  // 80 columns at most, as every line
  std::array<const char*, 3> lines;
};

// '\' is the yen key's glyph in the program's fonts.
constexpr const char* kChannelLine =
    "1-0 - Q-[ A-K Z-/ keypad: channel on/off, with SHIFT solo   ^ all   \\ all on";

constexpr std::array<HelpPage, 6> kPages = {{
    {kScreenPlay,
     "Keys of the play screen                                   ESC or HELP: back",
     {"TAB/XFER file list  NFER by name/title  RETURN/f6 restart  ESC quit  f1/L drive",
      "f2 settings  f7-f9 module keys  f10 module info  HOME view  INS/DEL meters", kChannelLine}},
    {kScreenFiler,
     "Keys of the Filer                                         ESC or HELP: back",
     {"arrows, ROLL UP/DOWN  RETURN open/play  CTRL+UP/DOWN first/last  CTRL+A-Z next",
      "BS parent  NFER by title  TAB/XFER or ESC play screen  f1/L drive  f6 restart",
      kChannelLine}},
    {kScreenTitles,
     "Keys of the Title list                                    ESC or HELP: back",
     {"arrows, ROLL UP/DOWN  RETURN open/play  CTRL+UP/DOWN first/last  CTRL+A-Z next",
      "BS parent  NFER by name  TAB/XFER or ESC play screen  f4 save titles  f1/L drive",
      kChannelLine}},
    {kScreenInformation,
     "Keys of the module information                            ESC or HELP: back",
     {"RETURN or f6 restart   arrows or TAB/XFER file list   NFER by name/title",
      "ESC play screen   f1/L drive   f2 settings   f7-f9 module keys", kChannelLine}},
    {kScreenDrive,
     "Keys of the drive change                                  ESC or HELP: back",
     {"A-Z the drive's letter   ESC or TAB/XFER back to the list   NFER the other list",
      "f6 restart   f7-f9 module keys   f10 module info", ""}},
    {kScreenConfig,
     "Keys of the module settings                               ESC or HELP: back",
     {"UP/DOWN choose a setting   LEFT/RIGHT change it   RETURN set it",
      "ESC play screen   TAB/XFER file list   NFER by name/title   f6 restart", kChannelLine}},
}};

constexpr bool FitsTheLine(const char* text) {
  return std::char_traits<char>::length(text) <= kColumns;
}
constexpr bool AllFit() {
  for (const HelpPage& page : kPages) {
    if (!FitsTheLine(page.header)) return false;
    for (const char* line : page.lines) {
      if (!FitsTheLine(line)) return false;
    }
  }
  return true;
}
static_assert(AllFit(), "a help line is longer than the screen is wide");

// The screen the summary was opened from.
uint8_t gOpenedFrom = kScreenPlay;
RegisterProgramReset reset_help{[] { gOpenedFrom = kScreenPlay; }};

const HelpPage& PageFor(uint8_t screen) {
  for (const HelpPage& page : kPages) {
    if (page.screen == screen) return page;
  }
  return kPages[0];
}

}  // namespace

void ToggleHelp() {
  AppState& app = App();
  if (app.screen == kScreenHelp) {
    app.screen = gOpenedFrom;
    return;
  }
  gOpenedFrom = app.screen;
  app.screen = kScreenHelp;
}

void HelpScreen() {
  AppState& app = App();
  const HelpPage& page = PageFor(gOpenedFrom);
  ClearMessageArea();
  DrawText16(kHeaderPosition, page.header, kTextColour);
  for (size_t i = 0; i < kLinePositions.size(); ++i) {
    DrawText12(kLinePositions[i], page.lines[i], kTextColour);
  }
  while (app.screen == kScreenHelp) {
    RefreshPlayDisplay();
    const uint16_t command = ReadCommand();
    if (gOpenedFrom != kScreenDrive) HandleChannelKey(command);
    HandleFunctionKey(command);
    app.lastCommand = static_cast<uint8_t>(command);
    if (command == CmdEscape) app.screen = gOpenedFrom;
  }
}

}  // namespace kavo
