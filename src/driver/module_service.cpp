// The module service's contract plumbing: the call dispatch, the start, the options and the
// configuration items, the titles and the information lines. The play display's writers are in
// play_display.cpp.
#include "driver/module_service.h"

#include "driver/config_items.h"
#include "driver/driver_port.h"
#include "driver/formats.h"
#include "driver/title_text.h"
#include "machine/machine.h"
#include "machine/sjis.h"
#include "module/contract.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

// The module offers the host every function the contract has.
constexpr uint8_t kOfferedModuleFlags = kModuleFlagsKnown;
constexpr uint8_t kTitleTabWidth = 8;
constexpr uint16_t kWork1Bytes = 1024;
// The columns the play screen gives the text beside "Title  :".
constexpr size_t kTitleLineColumns = 70;

// The play-list information lines name this many of the songs to come.
constexpr size_t kNextNamesShown = 5;

// The fade setting in the arrows' order: play once, after 1 to 9 loops, never.
int FadeStep(int loops, int step) {
  constexpr int kNever = 10;
  int rank = loops == PlayerSettings::kPlayOnce      ? 0
             : loops == PlayerSettings::kLoopForEver ? kNever
                                                     : std::min(loops, kNever - 1);
  rank = std::clamp(rank + step, 0, kNever);
  return rank == 0        ? PlayerSettings::kPlayOnce
         : rank == kNever ? PlayerSettings::kLoopForEver
                          : rank;
}

// The fade setting, and what it means for the song loaded: one without a loop point plays once
// whatever the setting.
std::string FadeValue(const PlayerSettings& s, const PlayerStatus& playing) {
  const int n = s.loops_before_fade;
  if (s.plays_once()) return "play once";
  const char* song = !playing.loaded ? ""
                     : playing.loops ? "  (this song loops)"
                                     : "  (this song plays once: no loop)";
  char text[96];
  if (n == PlayerSettings::kLoopForEver) {
    std::snprintf(text, sizeof text, "never (loop for ever)%s", song);
  } else {
    std::snprintf(text, sizeof text, "after %d loop%s%s", n, n == 1 ? "" : "s", song);
  }
  return text;
}

void WriteLabelled(Memory& mem, FarPtr out, std::string_view label, std::string_view text) {
  mem.Write8(out, kLabelledLine);
  mem.Write8(out + 1, static_cast<uint8_t>(label.size()));
  mem.CopyIn(out + 2, label);
  mem.WriteString(out + static_cast<uint16_t>(2 + label.size()),
                  SjisPrefix(text, kMaxTitleChars - 16));
}

std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

ModuleService::ModuleService(Machine& machine, DriverPort& driver)
    : machine_(machine), driver_(driver) {}

int ModuleService::SoundfontIndex() const {
  const auto& list = driver_.soundfonts();
  const std::string current = driver_.soundfont();
  const auto it = std::find(list.begin(), list.end(), current);
  return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

void ModuleService::Call(Regs& regs) {
  Memory& mem = machine_.memory();
  const FarPtr shared = MakeFar(regs.es, regs.bx);
  const uint8_t arg = regs.ch();
  const FarPtr work1 = mem.ReadFar(shared + shared_offset::kWork1);
  Backend& player = driver_.active();
  switch (regs.al()) {
    case kModProbe:
      regs.ax = 0;
      break;
    case kModStart:
      module_seg_ = regs.si;
      Start(shared, module_seg_);
      break;
    case kModEnd:
      left_directory_ = CurrentHostDirectory();
      PutBackModuleLabels();
      driver_.SetModuleStarted(false);
      player.Stop();
      break;
    case kModGetInfoLine:
      InfoLine(work1, arg);
      break;
    case kModGetExtraFile:
      ExtraFile(work1, arg);
      break;
    case kModGetTitle:
      Title(work1, MakeFar(regs.ds, regs.dx));
      break;
    case kModLoadAndPlay:
      LoadAndPlay(regs, MakeFar(regs.ds, regs.dx));
      break;
    case kModRestart:
      player.Restart();
      break;
    case kModKeyF7:
    case kModKeyF8:
    case kModKeyF9:
      TransportKey(shared, regs.al(), arg);
      break;
    case kModChannelSwitch:
      ChannelSwitch(regs.dl(), regs.dh());
      break;
    case kModGetConfigItem:
      ConfigItem(work1, arg);
      break;
    case kModChangeConfigItem:
      ChangeConfigItem(arg, regs.dx);
      driver_.SettingsChanged();
      break;
    case kModSetOption:
      SetOption(arg, regs.dx);
      break;
    case kModSwitchMode:
      SwitchMode(shared, module_seg_);
      break;
    case kModGetTrackDisplay:
      TrackDisplay(shared, arg);
      break;
    case kModFrame:
      Frame(shared);
      break;
    case kModGetTrackNotes:
      TrackNotes(shared, arg);
      break;
    case kModGetTempoLoop:
      regs.ax = TempoLoop();
      break;
    case kModTick: {
      EndVolumeShown(shared);
      // Files skipped while the song plays on are news the program would not see otherwise.
      const size_t skipped = driver_.skipped().size();
      driver_.Poll();
      if (driver_.skipped().size() != skipped) NoteInfoChange(mem, shared);
      regs.ax = driver_.heard().ClockRuns() ? 1 : 0;
      break;
    }
    default:
      break;
  }
}

void ModuleService::Start(FarPtr shared, uint16_t module_seg) {
  Memory& mem = machine_.memory();
  mem.Write8(
      shared + shared_offset::kModuleFlags,
      static_cast<uint8_t>(mem.Read8(shared + shared_offset::kModuleFlags) | kOfferedModuleFlags));
  mem.Write8(shared + shared_offset::kTitleTabWidth, kTitleTabWidth);
  // The counts serve every family for the whole run: they are fixed here, after the options.
  mem.Write8(shared + shared_offset::kMeterChannelCount, static_cast<uint8_t>(track_count_));
  mem.Write8(shared + shared_offset::kTrackCount, static_cast<uint8_t>(track_count_));
  mem.Write8(shared + shared_offset::kLineCount,
             static_cast<uint8_t>(std::min(line_count_, track_count_)));
  mem.Write16(shared + shared_offset::kWorkSize1, kWork1Bytes);
  mem.Write16(shared + shared_offset::kWorkSize2, 0);
  mem.Write16(shared + shared_offset::kWorkSize3, 0);
  mem.Write8(shared + shared_offset::kInfoMode, kInfoModeLabelled);
  mem.WriteFar(shared + shared_offset::kPlayingNamePtr, driver_.playing_name());
  mem.Write8(shared + shared_offset::kConfigItemCount, kConfigItems);
  WriteHomeText(shared, module_seg);
  KeepModuleLabels(shared, module_seg);
  const uint16_t extensions = mem.Read16(shared + shared_offset::kExtListOffset);
  // Read to its NUL within the image, as the Filer reads it: the list names every family's.
  driver_.SetExtensions(
      extensions ? mem.ReadString(MakeFar(module_seg, extensions), kModuleImageBytes) : "");
  // The items the user left last time win over the module's options.
  for (const auto& [name, text] : resume_) {
    const ConfigItemSpec* item = ConfigItemByName(name);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!item || ec != std::errc() || end != text.data() + text.size()) continue;
    // An item as it is is left alone: the soundfont, say, is loaded only when a song needs it.
    if (ItemValue(*item) == value) continue;
    SetItem(*item, value);
  }
  resume_.clear();
  ever_started_ = true;
  driver_.SetModuleStarted(true);
}

int ModuleService::ItemValue(const ConfigItemSpec& item) const {
  switch (item.target) {
    case ConfigTarget::kSetting:
      return driver_.settings().*item.field;
    case ConfigTarget::kSoundfont:
      return SoundfontIndex();
    case ConfigTarget::kPlayMode:
      return static_cast<int>(driver_.play_list().mode());
  }
  return 0;
}

std::vector<KeptSetting> ModuleService::KeptSettings() const {
  std::vector<KeptSetting> settings;
  for (const ConfigItemSpec& item : kConfigItemTable) {
    settings.emplace_back(std::string(item.name), std::to_string(ItemValue(item)));
  }
  return settings;
}

std::string ModuleService::CurrentHostDirectory() const {
  Dos& dos = machine_.dos();
  const int drive = dos.default_drive();
  const std::optional<std::string> dir = dos.CurrentDirectory(drive);
  if (!dir) return {};
  const std::string dos_path = std::string(1, static_cast<char>('A' + drive)) + ":\\" + *dir;
  const auto host = dos.HostPathOf(dos_path);
  return host ? host->string() : std::string();
}

std::string ModuleService::Directory() const {
  return left_directory_.empty() ? CurrentHostDirectory() : left_directory_;
}

void ModuleService::SetOption(uint8_t letter, uint16_t value) {
  const auto v = static_cast<int16_t>(value);
  switch ('A' + letter) {
    case 'L':
      line_count_ = std::clamp<int>(v, 1, kMaxLines);
      return;
    case 'N':
      track_count_ = std::clamp<int>(v, 1, kMaxChannels);
      return;
    default:
      if (const ConfigItemSpec* item = ConfigItemByOption(static_cast<char>('A' + letter))) {
        SetItem(*item, v);
      }
      return;
  }
}

// Settings are clamped by the back ends; a soundfont or play mode out of range is passed over.
void ModuleService::SetItem(const ConfigItemSpec& item, int value) {
  switch (item.target) {
    case ConfigTarget::kSetting: {
      PlayerSettings s = driver_.settings();
      s.*item.field = value;
      driver_.SetSettings(s);
      return;
    }
    case ConfigTarget::kSoundfont: {
      const auto& list = driver_.soundfonts();
      if (value >= 0 && static_cast<size_t>(value) < list.size()) {
        driver_.LoadSoundfont(list[value]);
      }
      return;
    }
    case ConfigTarget::kPlayMode:
      if (value >= item.min && value <= item.max) {
        driver_.play_list().SetMode(static_cast<PlayMode>(value));
      }
      return;
  }
}

void ModuleService::InfoLine(FarPtr out, uint8_t line) {
  if (out.IsNull()) return;
  Memory& mem = machine_.memory();
  const CodePage932& codepage = machine_.dos().codepage();
  Backend& backend = driver_.active();
  const bool loaded = backend.status().loaded;
  const std::vector<InfoText> info = backend.Info();
  // Title first, then what the last move to another song skipped, then the back end's lines.
  std::vector<InfoText> lines;
  std::string title = loaded && !info.empty() ? ToShiftJis(info[0].text, codepage) : "";
  // A generic title gives way to the file's name; a real one has the long name beside it.
  if (loaded && (driver_.has_long_name() || IsGenericTitle(title))) {
    title = TitleWithName(title, driver_.name_title(), kTitleLineColumns);
  }
  if (loaded) title = WithSongNumber(std::move(title), driver_.song(), backend.song_count());
  lines.push_back({"Title  :", std::move(title)});
  if (const auto lyric = loaded ? driver_.Lyric(driver_.heard_lyric().line) : std::nullopt) {
    lines.push_back({"Lyrics :", ToShiftJis(*lyric, codepage)});
  }
  for (const std::string& skipped : driver_.skipped()) lines.push_back({"Skipped:", skipped});
  for (size_t i = 1; loaded && i < info.size(); ++i) {
    lines.push_back({info[i].label, ToShiftJis(info[i].text, codepage)});
  }
  ShowTransport(lines);
  // The play-list lines come last: they list the folder, so only a line among them asks for it.
  if (line >= lines.size()) PlayListLines(lines);
  if (line < lines.size()) {
    WriteLabelled(mem, out, lines[line].label, lines[line].text);
  } else {
    mem.Write8(out, 0);
  }
}

// "List   : 3 of 12 files given" (or "... in C:\MUSIC"), then "Next   :" and the names of the
// songs to come.
void ModuleService::PlayListLines(std::vector<InfoText>& lines) const {
  const PlayList& list = driver_.play_list();
  if (list.current().empty()) return;
  const std::string& current = list.current().path;
  const PlayList::Place place = driver_.ListPlace(kNextNamesShown);
  std::string where = place.position < 0 ? std::string("-") : std::to_string(place.position + 1);
  where += " of " + std::to_string(place.count);
  if (list.files().empty()) {
    const size_t slash = current.rfind('\\');
    where += " in " + current.substr(0, slash == 2 ? 3 : slash);
  } else {
    where += " files given";
  }
  lines.push_back({"List   :", std::move(where)});
  std::string next;
  for (const PlayEntry& entry : place.next) {
    if (!next.empty()) next += "  ";
    next += entry.path.substr(entry.path.rfind('\\') + 1);
  }
  lines.push_back({"Next   :", next.empty() ? std::string("-") : std::move(next)});
}

void ModuleService::ExtraFile(FarPtr out, uint8_t index) {
  if (out.IsNull()) return;
  Memory& mem = machine_.memory();
  // The one extra file is the soundfont; its host directory is not the guest's business.
  mem.WriteString(out, index == 0 ? FileName(driver_.soundfont()) : std::string());
}

void ModuleService::Title(FarPtr out, FarPtr entry) {
  if (out.IsNull()) return;
  Memory& mem = machine_.memory();
  mem.Write8(out, 0);
  const std::string name = mem.ReadString(entry, 127);
  LoadError error;
  const auto bytes = driver_.files().Read(name, driver_.max_file_bytes(), error);
  if (!bytes) return;
  const Format& format = FormatOf(name, *bytes);
  std::optional<std::string> stored = format.title(*bytes);
  if (!stored) return;
  std::string title = ToShiftJis(*stored, machine_.dos().codepage());
  if (title.empty()) title = driver_.NameTitle(name);
  // The file starts at its first song when it is chosen from the list.
  title = WithSongNumber(std::move(title), 0, SongCount(format, *bytes));
  mem.WriteString(out, SjisPrefix(title, kMaxTitleChars));
}

void ModuleService::LoadAndPlay(Regs& regs, FarPtr entry) {
  const std::string name = machine_.memory().ReadString(entry, 127);
  if (driver_.StartByUser(name) == LoadError::kNone) {
    regs.ax = 0;
    return;
  }
  regs.ax = 1;
  regs.ds = driver_.message().seg;
  regs.dx = driver_.message().off;
}

void ModuleService::ChannelSwitch(uint8_t channel, uint8_t mode) {
  Backend& p = driver_.active();
  if (channel >= kMaxChannels) return;
  switch (mode) {
    case kChannelOn:
      p.SetMuted(channel, false);
      break;
    case kChannelOff:
      p.SetMuted(channel, true);
      break;
    case kChannelToggle:
      p.ToggleMuted(channel);
      break;
    default:
      break;
  }
}

void ModuleService::ConfigItem(FarPtr out, uint8_t index) {
  if (out.IsNull()) return;
  std::string text;
  if (index < kConfigItemTable.size()) {
    const ConfigItemSpec& item = kConfigItemTable[index];
    const PlayerSettings s = driver_.settings();
    const int value = ItemValue(item);
    text = item.label;
    switch (item.text) {
      case ConfigText::kPercent:
        text += std::to_string(value) + " %";
        break;
      case ConfigText::kLevel:
        text += value == 0 ? std::string("OFF") : std::to_string(value);
        break;
      case ConfigText::kFade:
        text += FadeValue(s, driver_.active().status());
        break;
      case ConfigText::kSigned:
        text += (value < 0 ? "" : "+") + std::to_string(value);
        break;
      case ConfigText::kFileName:
        text += FileName(driver_.soundfont()).substr(0, 50);
        break;
      case ConfigText::kModeName:
        text += PlayModeName(driver_.play_list().mode());
        break;
      case ConfigText::kMinutes: {
        char minutes[16];
        std::snprintf(minutes, sizeof minutes, "%d:%02d", value / 60, value % 60);
        text += minutes;
        break;
      }
    }
  }
  machine_.memory().WriteString(out, text);
}

void ModuleService::ChangeConfigItem(uint8_t index, uint16_t how) {
  if (index >= kConfigItemTable.size()) return;
  const ConfigItemSpec& item = kConfigItemTable[index];
  const int step = how == kConfigNext ? 1 : how == kConfigPrevious ? -1 : 0;
  // RETURN puts an item back to its default; the arrows step it.
  switch (item.target) {
    case ConfigTarget::kSetting: {
      PlayerSettings s = driver_.settings();
      int& value = s.*item.field;
      value = !step                            ? PlayerSettings{}.*item.field
              : item.text == ConfigText::kFade ? FadeStep(value, step)
                                               : value + item.step * step;
      driver_.SetSettings(s);
      return;
    }
    case ConfigTarget::kSoundfont: {
      const auto& list = driver_.soundfonts();
      if (list.size() < 2) return;
      const int n = static_cast<int>(list.size());
      const int next = ((SoundfontIndex() + (step ? step : 1)) % n + n) % n;
      driver_.LoadSoundfont(list[next]);
      return;
    }
    case ConfigTarget::kPlayMode: {
      PlayList& list = driver_.play_list();
      const int mode =
          step ? (static_cast<int>(list.mode()) + step + kPlayModeCount) % kPlayModeCount
               : static_cast<int>(PlayMode::kNext);
      list.SetMode(static_cast<PlayMode>(mode));
      return;
    }
  }
}

void ModuleService::NoteInfoChange(Memory& mem, FarPtr shared) {
  const FarPtr count = shared + shared_offset::kInfoChangeCount;
  mem.Write8(count, static_cast<uint8_t>(mem.Read8(count) + 1));
}

}  // namespace kavo
