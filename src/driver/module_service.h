// The driver's service for KAVO's module (interrupt function 40h). The module forwards every call
// of its host here: AL = the host's function code, CH = its argument, ES:BX = the record the
// host shares with the module, SI = the module's own segment, DX and DS as the host set them.
// This layer knows that record only by the byte offsets of the module contract, and writes the
// host's play-display data (display programs, note lists, meter records, texts) where the
// record's far pointers say. The play display's data (notes, levels, status lines, tempo, loop
// count, whether the play clock runs) is the driver's state as heard (heard_state.h).
#pragma once

#include "driver/backend.h"
#include "driver/config_items.h"
#include "driver/heard_state.h"
#include "driver/kept_state.h"
#include "driver/label_font.h"
#include "driver/state_history.h"
#include "machine/memory.h"
#include "machine/regs.h"
#include "module/contract.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavo {

class DriverPort;
class Machine;

class ModuleService {
 public:
  // Tracks and meter channels (option N, 1 to 64): 32 by default, 16 for the look of one MIDI
  // port, 64 for large modules. Channels beyond the count are left out.
  static constexpr int kDefaultTracks = 32;
  static constexpr int kMaxLines = 16;
  static constexpr int kConfigItems = static_cast<int>(kConfigItemTable.size());
  static constexpr size_t kHomeTextSize = 24;  // room at the module's HOME text, NUL included

  ModuleService(Machine& machine, DriverPort& driver);

  void Call(Regs& regs);

  enum class View { kNotes, kControllers };
  View view() const { return view_; }
  int line_count() const { return line_count_; }
  int track_count() const { return track_count_; }

  // The configuration items as they stand, by name.
  std::vector<KeptSetting> KeptSettings() const;
  // Items of an earlier run, set as the module starts (over its options); unknown names and
  // bad values are passed over.
  void ResumeSettings(std::vector<KeptSetting> settings) { resume_ = std::move(settings); }
  // The host directory the program is in, or was in as the module ended.
  std::string Directory() const;
  bool ever_started() const { return ever_started_; }

 private:
  void Start(FarPtr shared, uint16_t module_seg);
  void SetOption(uint8_t letter, uint16_t value);
  void InfoLine(FarPtr out, uint8_t line);
  void ExtraFile(FarPtr out, uint8_t index);
  void Title(FarPtr out, FarPtr entry);
  void LoadAndPlay(Regs& regs, FarPtr entry);
  void ChannelSwitch(uint8_t channel, uint8_t mode);
  void ConfigItem(FarPtr out, uint8_t index);
  void ChangeConfigItem(uint8_t index, uint16_t how);
  // An item set to a value, as its option sets it.
  void SetItem(const ConfigItemSpec& item, int value);
  int SoundfontIndex() const;
  // Tells the program that an information line changed, so that it draws them again.
  static void NoteInfoChange(Memory& mem, FarPtr shared);
  // An item's value as its option gives it (SetItem's inverse), for the items kept between runs.
  int ItemValue(const ConfigItemSpec& item) const;
  void PlayListLines(std::vector<InfoText>& lines) const;
  std::string CurrentHostDirectory() const;
  // play_display.cpp
  void SwitchMode(FarPtr shared, uint16_t module_seg);
  void TrackDisplay(FarPtr shared, uint8_t track);
  void TrackNotes(FarPtr shared, uint8_t track);
  void Frame(FarPtr shared);
  uint16_t TempoLoop();
  void WriteHomeText(FarPtr shared, uint16_t module_seg);
  // Bumps ModuleShared's information change count when the heard lyric line changed.
  void NoteLyricChange(FarPtr shared);
  // Keeps the bitmaps of the module's label table (its channel numbers), as its start left them.
  void KeepModuleLabels(FarPtr shared, uint16_t module_seg);
  // Writes the labels of the song heard (status) into the module's table where they changed,
  // and tells the program so.
  void WriteChannelLabels(FarPtr shared, const ShownStatus& status);
  // The module's own bitmaps back in its table, as the module ends.
  void PutBackModuleLabels();
  // One channel's label into the table (empty: the module's bitmap); false when it was there.
  bool WriteLabel(size_t channel, std::string_view label);
  // transport_keys.cpp
  void TransportKey(FarPtr shared, uint8_t function, uint8_t scan);
  void StepVolume(FarPtr shared, int step);
  void EndVolumeShown(FarPtr shared);
  void ShowTransport(std::vector<InfoText>& lines) const;

  Machine& machine_;
  DriverPort& driver_;
  View view_ = View::kNotes;
  int line_count_ = 16;
  int track_count_ = kDefaultTracks;
  uint16_t module_seg_ = 0;    // the module's image, as its start gave it
  int noted_lyric_line_ = -1;  // the lyric line of the last change noted, and its song's start
  uint32_t noted_lyric_start_ = 0;
  FarPtr label_table_;                       // the module's label table
  std::vector<LabelBitmap> module_labels_;   // its bitmaps, as many as lie inside its image
  std::vector<std::string> labels_written_;  // each one's label as written; empty: the module's
  // The song heard when the labels were written last: its start and its back end's run.
  std::optional<std::pair<uint32_t, uint32_t>> labels_of_;
  std::vector<KeptSetting> resume_;
  std::string left_directory_;  // set as the module ends: the program then goes back
  bool ever_started_ = false;
  uint64_t volume_shown_until_ns_ = 0;  // the first information line shows the volume till then

  // What TrackDisplay and TrackNotes last wrote for each track, and what it was made of: while
  // the answers heard, the view and the track count are the same, the same bytes are written
  // again without being made again.
  struct MadeOf {
    HeardState::Version heard;
    View view = View::kNotes;
    int track_count = 0;
    bool operator==(const MadeOf&) const = default;
  };
  struct MadeProgram {
    std::optional<MadeOf> of;
    std::array<uint8_t, kDisplayProgramBytes> bytes{};
    size_t size = 0;
  };
  struct MadeNotes {
    std::optional<MadeOf> of;
    std::array<uint8_t, kNoteListBytes> a{};
    std::array<uint8_t, kNoteListBytes> b{};
  };
  MadeOf MadeOfNow();
  std::array<MadeProgram, kMaxChannels> made_programs_{};
  std::array<MadeNotes, kMaxChannels> made_notes_{};
};

}  // namespace kavo
