#include "shell/config.h"

#include "module/call_gate.h"
#include "module/loader.h"
#include "pc98/graphics_screen.h"
#include "shell/app_state.h"
#include "shell/dos_calls.h"
#include "shell/messages.h"
#include "shell/program.h"
#include "shell/program_data.h"
#include "shell/startup_report.h"

#include <cstring>
#include <string>

namespace kavo {
namespace {

constexpr int kLineMax = 80;
constexpr uint16_t kReadBufferSize = 256;

// The open configuration file and its read-ahead buffer (the run-time's stream buffer).
struct ConfigStream {
  int handle = -1;
  uint16_t filled = 0;
  uint16_t next = 0;
  bool ended = false;
};
ConfigStream gConfig;
RegisterProgramReset reset_config{[] { gConfig = ConfigStream{}; }};

// The next byte of the file, or −1 at its end.
int NextByte() {
  if (gConfig.next >= gConfig.filled) {
    if (gConfig.ended) return -1;
    const int32_t got = DosRead(gConfig.handle, ProgramData(kConfigReadBuffer), kReadBufferSize);
    if (got <= 0) {
      gConfig.ended = true;
      return -1;
    }
    gConfig.filled = static_cast<uint16_t>(got);
    gConfig.next = 0;
  }
  return TheMachine().memory().Read8(ProgramData(kConfigReadBuffer) + gConfig.next++);
}

void Rewind() {
  DosSeek(gConfig.handle, 0, 0);
  gConfig.filled = gConfig.next = 0;
  gConfig.ended = false;
}

bool IsLineEnd(int c) { return c == 0x0A || c == 0x00 || c == 0x1A || c == ';' || c < 0; }
bool IsDropped(int c) { return c == 0x0D || c == 0x09 || c == 0x20; }

// Skips a comment: the rest of the physical line.
void SkipComment() {
  int c;
  do {
    c = NextByte();
  } while (c >= 0 && c != 0x0A);
}

FarPtr PathBuf() { return AppField(&AppState::pathBuf); }

std::string LineText() { return TheMachine().memory().ReadString(PathBuf(), kLineMax); }

// A signed decimal number: optional sign, then digits up to the first other character.
int32_t ParseNumber(const std::string& text, size_t& pos) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  int32_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value =
        static_cast<int32_t>((static_cast<uint32_t>(value) * 10 + (text[pos++] - '0')) & 0xFFFF);
  }
  return negative ? -value : value;
}

uint16_t NumberFrom(const std::string& text, size_t pos) {
  return static_cast<uint16_t>(ParseNumber(text, pos));
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void WriteNoteTables() {
  static const char kSharp[12][2] = {{'c', ' '},    {'c', '\xEB'}, {'d', ' '},    {'d', '\xEB'},
                                     {'e', ' '},    {'f', ' '},    {'f', '\xEB'}, {'g', ' '},
                                     {'g', '\xEB'}, {'a', ' '},    {'a', '\xEB'}, {'b', ' '}};
  static const char kFlat[12][2] = {{'c', ' '},    {'d', '\xEC'}, {'d', ' '},    {'e', '\xEC'},
                                    {'e', ' '},    {'f', ' '},    {'g', '\xEC'}, {'g', ' '},
                                    {'a', '\xEC'}, {'a', ' '},    {'b', '\xEC'}, {'b', ' '}};
  Memory& memory = TheMachine().memory();
  for (int i = 0; i < 12; ++i) {
    memory.WriteString(SharpNoteNames() + static_cast<uint16_t>(i * 3), std::string(kSharp[i], 2));
    memory.WriteString(FlatNoteNames() + static_cast<uint16_t>(i * 3), std::string(kFlat[i], 2));
  }
}

void SetNoteNames(FarPtr table) {
  AppState& app = App();
  for (int i = 0; i < 12; ++i) app.noteNames[i] = table + static_cast<uint16_t>(i * 3);
}

// Palette lines: slot, green, red, blue, each up to the next comma. Missing values read as 0.
void ReadPaletteLine(const std::string& line) {
  uint16_t values[4] = {0, 0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 4 && pos <= line.size(); ++i) {
    size_t p = pos;
    values[i] = static_cast<uint16_t>(ParseNumber(line, p));
    const size_t comma = line.find(',', pos);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  ApplyPaletteSlot(values[0], static_cast<uint8_t>(values[1]), static_cast<uint8_t>(values[2]),
                   static_cast<uint8_t>(values[3]));
}

void ReadOptionLine(const std::string& line) {
  if (line.size() < 2) return;
  AppState& app = App();
  switch (Upper(line[1])) {
    case 'C':
      app.optionFlags |= 0x02;
      break;
    case 'D':
      app.optionFlags |= 0x01;
      break;
    case 'F':
      SetNoteNames(FlatNoteNames());
      break;
    case 'G':
      app.optionFlags |= 0x04;
      break;
    case 'M':
      app.optionFlags |= 0x10;
      break;
    case 'T': {
      uint16_t value = NumberFrom(line, 2);
      if (value < 5) value = 5;
      if (value > 100) value = 100;
      app.brightness = value;
      break;
    }
    default:
      break;
  }
}

int Fail(std::string_view message, std::string_view detail = {}) {
  std::string text(message);
  text += detail;
  text += "\r\n";
  DosPrint(text);
  if (gConfig.handle >= 0) DosClose(gConfig.handle);
  gConfig.handle = -1;
  return -1;
}

}  // namespace

FarPtr SharpNoteNames() { return ProgramData(kNoteNameTables); }
FarPtr FlatNoteNames() { return ProgramData(kNoteNameTables + 36); }

int ReadConfigLine(FarPtr buffer, int max, int file) {
  if (file != gConfig.handle) {
    gConfig = ConfigStream{};
    gConfig.handle = file;
  }
  Memory& memory = TheMachine().memory();
  while (true) {
    int stored = 0;
    int c = 0;
    while (true) {
      c = NextByte();
      if (IsLineEnd(c)) {
        if (c == ';') SkipComment();
        break;
      }
      if (IsDropped(c)) continue;
      if (stored == max) break;  // this byte is lost and ends the logical line
      memory.Write8(buffer + static_cast<uint16_t>(stored++), static_cast<uint8_t>(c));
    }
    memory.Write8(buffer + static_cast<uint16_t>(stored), 0);
    if (stored > 0) return 0;
    if (c < 0) return -1;
  }
}

int FindSection(const char* name) {
  Rewind();
  const size_t length = std::strlen(name);
  while (ReadConfigLine(PathBuf(), kLineMax, gConfig.handle) == 0) {
    const std::string line = LineText();
    if (line.size() != length) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; ++i) same = Upper(line[i]) == Upper(name[i]);
    if (same) return 0;
  }
  return -1;
}

int NextSectionLine() {
  if (ReadConfigLine(PathBuf(), kLineMax, gConfig.handle) != 0) return -1;
  return TheMachine().memory().Read8(PathBuf()) == '*' ? -1 : 0;
}

int ReadConfiguration() {
  Machine& machine = TheMachine();
  Memory& memory = machine.memory();
  AppState& app = App();
  const FarPtr path = PathBuf();
  const std::string programDir = memory.ReadString(AppField(&AppState::programDir), 80);
  memory.WriteString(path, (programDir + "KAVO.CFG").substr(0, 127));
  gConfig = ConfigStream{};
  const std::string configFile = DescribeDosPath(memory.ReadString(path, 127));
  gConfig.handle = DosOpen(path, kDosRead);
  if (gConfig.handle < 0) {
    const uint16_t error = DosLastError();
    Fail(kMsgConfigOpenFailed);
    ReportStartupFailure("cannot open the configuration file " + configFile + ": " +
                         DosErrorText(error));
    return -1;
  }

  if (FindSection("*MODULE") != 0) {
    Fail("");
    ReportStartupFailure("the configuration file " + configFile +
                         " has no *MODULE section listing the driver modules");
    return -1;
  }
  bool accepted = false;
  std::string sectionName;
  std::string tried;
  while (!accepted && NextSectionLine() == 0) {
    const std::string entry = LineText();
    if (LoadModule(path) != 0) {
      const std::string module =
          DescribeDosPath(memory.ReadString(AppField(&AppState::modulePath), 127));
      Fail(kMsgModuleNotRegistered, entry);
      ReportStartupFailure("cannot load the driver module " + module + " listed in " + configFile +
                           ": " + ModuleLoadProblem());
      return -1;
    }
    tried += (tried.empty() ? "" : ", ") + machine.dos().codepage().ToUtf8Lossy(entry);
    if (ModProbe() == 0) {
      accepted = true;
      sectionName = "*" + entry.substr(0, 12);
    }
  }
  if (!accepted) {
    Fail(kMsgNoDriverResident);
    ReportStartupFailure(tried.empty() ? "the *MODULE section of " + configFile + " lists no module"
                                       : "no module found its sound driver resident (tried " +
                                             tried + " in " + DescribeDosPath(programDir) + ")");
    return -1;
  }

  if (FindSection("*PALETTE") == 0) {
    while (NextSectionLine() == 0) ReadPaletteLine(LineText());
  }

  WriteNoteTables();
  app.optionFlags = 0;
  app.brightness = 100;
  SetNoteNames(SharpNoteNames());
  if (FindSection("*OPTION") == 0) {
    while (NextSectionLine() == 0) ReadOptionLine(LineText());
  }

  if (app.moduleVersion >= 2 && FindSection(sectionName.c_str()) == 0) {
    while (NextSectionLine() == 0) {
      const std::string line = LineText();
      if (line.size() < 2 || (line[0] != '/' && line[0] != '-')) continue;
      const char letter = Upper(line[1]);
      if (letter < 'A' || letter > 'Z') continue;
      ModSetOption(static_cast<uint8_t>(letter - 'A'), NumberFrom(line, 2));
    }
  }

  app.keepTextScreen = FindSection("*TEXT") == 0 ? 1 : 0;
  DosClose(gConfig.handle);
  gConfig.handle = -1;
  return 0;
}

}  // namespace kavo
