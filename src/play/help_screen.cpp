// The key summary screen, laid out as the module information screen: a header and the lines
// below it in the message area; rows 324 to 339 keep what the screen it was opened from drew.
#include "play/help_screen.h"

#include "machine/machine.h"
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

constexpr uint16_t kHeaderPosition = 0x6A90;  // row 341, column 0
// Rows 358, 366, 374, 382 and 390, in the 8-row font: the keys, then which PC keys give the
// PC-98 keys named.
constexpr std::array<uint16_t, 5> kLinePositions = {0x6FE0, 0x7260, 0x74E0, 0x7760, 0x79E0};
constexpr ColourByte kTextColour = 1;
constexpr size_t kColumns = 80;

// The PC-98 keys whose PC key the summary names, as it writes them.
struct NamedKey {
  uint8_t scan;
  const char* name;
};
constexpr NamedKey kXfer{0x35, "XFER"}, kNfer{0x51, "NFER"}, kRollUp{0x36, "ROLL UP"},
    kRollDown{0x37, "ROLL DOWN"}, kHome{0x3E, "HOME"}, kHelp{0x3F, "HELP"}, kYen{0x0D, "\\"},
    kCaret{0x0C, "^"}, kAt{0x1A, "@"}, kBracket{0x1B, "["}, kBs{0x0E, "BS"},
    kReturn{0x1C, "RETURN"}, kIns{0x38, "INS"}, kDel{0x39, "DEL"};

struct HelpPage {
  uint8_t screen;
  const char* header;  // 80 columns at most, as every line
  std::array<const char*, 4> lines;
  std::array<NamedKey, 10> keys;  // scan 0 ends the list
};

// '\' is the yen key's glyph in the program's fonts.
constexpr const char* kChannelLine =
    "1-0 - Q-[ A-K Z-/ keypad: channel on/off, with SHIFT solo   ^ all   \\ all on";
constexpr const char* kMusicLine =
    "f7 fade out  SHIFT+f7 next song  CTRL+f7 previous  f8 pause  CTRL+f8/f9 vol -/+";

constexpr std::array<HelpPage, 6> kPages = {{
    {kScreenPlay,
     "Keys of the play screen                                   ESC or HELP: back",
     {"TAB/XFER file list  NFER by name/title  RETURN/f6 restart  ESC quit  f1/L drive", kMusicLine,
      "f2 settings  f9 fast forward  f10 module info  HOME view  INS/DEL meters", kChannelLine},
     {kXfer, kNfer, kHelp, kHome, kReturn, kIns, kDel, kCaret, kYen}},
    {kScreenFiler,
     "Keys of the Filer                                         ESC or HELP: back",
     {"arrows, ROLL UP/DOWN  RETURN open/play  CTRL+UP/DOWN first/last  CTRL+A-Z next",
      "BS parent  NFER by title  TAB/XFER or ESC play screen  f1/L drive  f6 restart", kMusicLine,
      kChannelLine},
     {kXfer, kNfer, kHelp, kRollUp, kRollDown, kReturn, kCaret, kYen, kBs}},
    {kScreenTitles,
     "Keys of the Title list                                    ESC or HELP: back",
     {"arrows, ROLL UP/DOWN  RETURN open/play  CTRL+UP/DOWN first/last  CTRL+A-Z next",
      "BS parent  NFER by name  TAB/XFER or ESC play screen  f4 save titles  f1/L drive",
      kMusicLine, kChannelLine},
     {kXfer, kNfer, kHelp, kRollUp, kRollDown, kReturn, kCaret, kYen, kBs}},
    {kScreenInformation,
     "Keys of the module information                            ESC or HELP: back",
     {"RETURN or f6 restart   arrows or TAB/XFER file list   NFER by name/title",
      "ESC play screen   f1/L drive   f2 settings", kMusicLine, kChannelLine},
     {kXfer, kNfer, kHelp, kReturn, kCaret, kYen}},
    {kScreenDrive,
     "Keys of the drive change                                  ESC or HELP: back",
     {"A-Z the drive's letter   ESC or TAB/XFER back to the list   NFER the other list",
      "f6 restart   f10 module info", kMusicLine, ""},
     {kXfer, kNfer, kHelp}},
    {kScreenConfig,
     "Keys of the module settings                               ESC or HELP: back",
     {"UP/DOWN choose a setting   LEFT/RIGHT change it   RETURN back to its default",
      "ESC play screen   TAB/XFER file list   NFER by name/title   f6 restart", kMusicLine,
      kChannelLine},
     {kXfer, kNfer, kHelp, kReturn, kCaret, kYen}},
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

// "PC keys: XFER=RAlt/Henkan  NFER=RCtrl ...", as far as the line goes; a key that no PC key
// gives (or a machine whose front end names none) is left out.
std::string PcKeyLine(const HelpPage& page) {
  const Keyboard& keyboard = TheMachine().keyboard();
  std::string line = "PC keys:";
  for (const NamedKey& key : page.keys) {
    if (key.scan == 0) break;
    const std::string& pc = keyboard.HostKeyName(key.scan);
    if (pc.empty()) continue;
    const std::string pair = std::string(line.size() > 8 ? "  " : " ") + key.name + "=" + pc;
    if (line.size() + pair.size() > kColumns) break;
    line += pair;
  }
  return line.size() > 8 ? line : std::string();
}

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
  for (size_t i = 0; i < page.lines.size(); ++i) {
    DrawText8(kLinePositions[i], page.lines[i], kTextColour);
  }
  DrawText8(kLinePositions.back(), PcKeyLine(page).c_str(), kTextColour);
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
