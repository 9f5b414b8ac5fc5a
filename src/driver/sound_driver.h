// The resident sound driver: a native service of the machine, reached by module code through one
// software interrupt, as a resident sound driver on a PC-98 is. It plays with one of its format
// back ends, chosen per file: MIDI (Standard MIDI Files) or tracker modules (libopenmpt). Its
// vector points at a small resident block that begins with a short jump over the signature
// "KAVOMIDI" (at target + 2), so a module can tell that the driver is there before it calls.
//
// Interrupt API, function in AH (far pointers into machine memory; paths go through DOS):
//   00h  install check: AX = version (0100h), BX = 'KM' (4D4Bh)
//   01h  load and play the file named at DS:DX: AX = 0, or an error code with ES:DI = message
//   02h  stop                 03h  restart from the beginning
//   04h  pause: AL = 0 off, 1 on, 2 toggle
//   05h  fade out over CX tenths of a second
//   06h  fast forward: AL = 0 off, 1 on, 2 toggle
//   07h  channel AL (0 to 63): DL = 0 on, 1 off, 2 toggle, 3 solo
//   08h  status: AL = bit 0 playing, 1 paused, 2 fading, 3 fast forward, 4 a song is loaded;
//        AH = loop count (at most 255), CX = tempo in BPM
//   09h  channel AL state into ES:DI (16 bytes: program, bank MSB, bank LSB, volume,
//        expression, pan, sustain, muted, level 0 to 255, held keys, pitch bend word, 4 zero)
//   40h  module service: AL = the module's function code, CH = its argument, ES:BX = the
//        record the host shares with the module, SI = the module's segment; DX, DS as the host
//        passed them (module_service.h)
#pragma once

#include "driver/backend.h"
#include "driver/backend_abilities.h"
#include "driver/driver_files.h"
#include "driver/driver_port.h"
#include "driver/formats.h"
#include "driver/heard_state.h"
#include "driver/kept_state.h"
#include "driver/load_error.h"
#include "driver/play_list.h"
#include "machine/memory.h"
#include "machine/regs.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

class Machine;
class ModuleService;

struct DriverConfig {
  // Soundfonts tried in order; the first that loads is used. Empty: DefaultSoundfonts().
  std::vector<std::string> soundfonts;
  uint8_t vector = 0xD8;
  // Files larger than this are refused with a message.
  size_t max_file_bytes = 8u << 20;
  // The shuffle play mode's random order starts from this.
  uint32_t shuffle_seed = 1;
};

// The General MIDI soundfonts of Debian that exist here, the larger first.
std::vector<std::string> DefaultSoundfonts();

class SoundDriver : public DriverPort {
 public:
  static constexpr std::string_view kSignature = "KAVOMIDI";
  static constexpr uint16_t kVersion = 0x0100;
  static constexpr uint16_t kInstallMark = 0x4D4B;  // 'KM'
  // The resident block: the jump and signature, then the driver's texts for module code.
  static constexpr uint16_t kNameOffset = 0x10;     // playing file, 81 bytes
  static constexpr uint16_t kMessageOffset = 0x70;  // last error message, 64 bytes
  static constexpr uint16_t kResidentSize = 0xB0;

  // Installs the interrupt and the audio source. files: null reads through machine.dos().
  SoundDriver(Machine& machine, DriverConfig config, std::unique_ptr<DriverFiles> files = nullptr);
  // Puts the previous vector back and detaches the audio source. The machine must outlive it.
  ~SoundDriver();
  SoundDriver(const SoundDriver&) = delete;
  SoundDriver& operator=(const SoundDriver&) = delete;

  bool installed() const { return !resident_.IsNull(); }
  uint8_t vector() const { return config_.vector; }
  FarPtr resident() const { return resident_; }
  // The back end of the format table's entry of this name ("MIDI"); the first for none.
  Backend& backend(std::string_view format_name) const;
  // What the play display shows: the active back end's state as the listener hears it.
  HeardState& heard() override { return *heard_; }
  // The back end of the file playing, or of the last one started; the table's first before any.
  Backend& active() const override { return heard_->backend(); }
  HeardLyric heard_lyric() override;
  std::optional<std::string> Lyric(int line) const override;
  DriverFiles& files() override { return *files_; }
  size_t max_file_bytes() const override { return config_.max_file_bytes; }
  Machine& machine() { return machine_; }
  const std::vector<std::string>& soundfonts() const override { return soundfonts_; }
  // The soundfont of the family that plays with one.
  std::string soundfont() const override;
  void LoadSoundfont(const std::string& path) override;
  bool has_soundfont() const;
  std::string soundfont_error() const;

  // The settings of every back end (the table's first keeps them).
  PlayerSettings settings() const override { return backends_.front()->settings(); }
  void SetSettings(const PlayerSettings& settings) override;

  // Reads a file and starts one of its songs with the back end of its family; on an error the
  // message is in the resident block and the music playing before goes on.
  LoadError LoadAndPlay(std::string_view dos_path, int song = 0);
  // The user started a file: LoadAndPlay, and the play mode goes on from it.
  LoadError StartByUser(std::string_view dos_path) override;
  // The song playing within its file (0-based), and how many the file holds.
  int song() const override { return song_; }
  int song_count() const { return active().song_count(); }
  // How many songs a file holds, as its family reads them (1 when it cannot be read).
  int SongCountOf(const std::string& dos_path);

  // Files given to KAVO (full DOS paths), started once the module has started: one file plays
  // and the play mode goes on in its directory; several are the play list.
  void QueueFiles(std::vector<std::string> dos_paths);
  // The same for a list given as such (one file is then a list of one); skipped: the given
  // files that cannot be played, each "NAME  why", shown as a move to another song shows them.
  void QueueList(std::vector<std::string> dos_paths, std::vector<std::string> skipped);
  void SetModuleStarted(bool started) override { module_started_ = started; }
  // Called 120 times a second: starts queued files, and moves on when a song has finished.
  void Poll() override;
  PlayList& play_list() override { return play_list_; }
  const PlayList& play_list() const { return play_list_; }
  // The music has stopped by itself: a song ended and the play mode had nothing after it that
  // plays. False again once a song starts.
  bool music_over() const { return music_over_; }
  // Where the current song stands in the play list, with the first next_count songs to come.
  PlayList::Place ListPlace(size_t next_count) const override;

  // What this run leaves for the next (nothing before the module has started), and the
  // settings of an earlier run, taken as the module starts. The hook is called when the user
  // changes a configuration item.
  std::optional<KeptState> Kept() const;
  void ResumeSettings(std::vector<KeptSetting> settings);
  void SetSettingsChangedHook(std::function<void()> hook) { settings_changed_ = std::move(hook); }
  void SettingsChanged() override {
    if (settings_changed_) settings_changed_();
  }
  // The user's next and previous song: the first of the files that plays starts at once; with
  // none before or after, or none that plays, the music goes on.
  void NextSong() override;
  void PreviousSong() override;
  // Why the front end has no sound (the audio device could not be opened), or empty.
  void SetSoundProblem(std::string problem) { sound_problem_ = std::move(problem); }
  const std::string& sound_problem() const override { return sound_problem_; }
  // The module's extensions, three characters each, as the program lists files by them.
  void SetExtensions(std::string extensions) override { extensions_ = std::move(extensions); }
  // The files that the last move to another song skipped, each "NAME.EXT  message" (the first
  // few).
  const std::vector<std::string>& skipped() const override { return skipped_; }
  // The title of the file now playing when it has none of its own: its host name without the
  // extension, in Shift-JIS.
  const std::string& name_title() const override { return name_title_; }
  // The same for any file.
  std::string NameTitle(std::string_view dos_path) override;
  // The host name of the file now playing (UTF-8, with its extension) and the song's own title
  // (Shift-JIS, empty when it has none); both empty when nothing plays.
  const std::string& host_name() const { return host_name_; }
  const std::string& song_title() const { return song_title_; }
  // Whether that host name is more than the DOS 8.3 name of the file.
  bool has_long_name() const override { return has_long_name_; }

  // Whether a host file is one this driver plays: empty, or why not (English, for the
  // terminal).
  static std::string WhyNotPlayable(const std::string& host_path);
  // The playing name for a full DOS path: the path itself, or its end from a backslash when it
  // is longer than the host shows.
  static std::string PlayingName(std::string_view full_path);
  // Host names ending so are music files of this driver.
  static bool HasMusicExtension(std::string_view host_name);
  FarPtr message() const override { return resident_ + kMessageOffset; }
  FarPtr playing_name() const override { return resident_ + kNameOffset; }

  void Service(Regs& regs);

 private:
  void SetMessage(std::string_view text);
  // Says that none of the soundfonts of the list could be loaded, and why the last could not.
  void ReportSoundfontProblem();
  LoadError Start(std::string_view dos_path, std::span<const uint8_t> bytes, int song);
  // Tries the files of trying_ in order until one plays, a few each tick, so that a directory
  // of large broken files cannot stall the machine; each that fails is noted in skipped_.
  void TryFollowing();
  // The user's move to another song.
  void SkipTo(std::vector<PlayEntry> entries);
  // The play list's view of a folder: its files in the Filer's order.
  PlayList::Lister Lister() const;

  Machine& machine_;
  DriverConfig config_;
  std::vector<std::string> soundfonts_;
  std::unique_ptr<DriverFiles> files_;
  // One back end for each family of the format table, in its order.
  std::vector<std::unique_ptr<Backend>> backends_;
  // The back ends with a soundfont and with lyrics (the MIDI family's), or null.
  Backend* soundfont_backend_ = nullptr;
  SoundfontUser* soundfont_user_ = nullptr;
  Backend* lyric_backend_ = nullptr;
  LyricSource* lyric_source_ = nullptr;
  std::unique_ptr<HeardState> heard_;
  std::unique_ptr<ModuleService> module_;
  FarPtr resident_;
  FarPtr previous_vector_;
  PlayList play_list_;
  static constexpr int kTriesPerTick = 4;
  static constexpr size_t kMaxSkippedShown = 8;
  std::vector<std::string> queued_;
  bool queued_list_ = false;
  std::vector<std::string> queued_skipped_;
  std::function<void()> settings_changed_;
  std::deque<PlayEntry> trying_;
  // trying_ is the user's move: when none of it plays, the song playing goes on.
  bool trying_by_user_ = false;
  bool module_started_ = false;
  std::string extensions_;
  std::vector<std::string> skipped_;
  std::string name_title_;
  std::string sound_problem_;
  std::string host_name_;
  std::string song_title_;
  bool has_long_name_ = false;
  bool music_over_ = false;
  int song_ = 0;
};

}  // namespace kavo
