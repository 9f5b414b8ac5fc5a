/*
 * Plays music files for programs in the machine and answers their software interrupt. The
 * constructor makes one back end per format and points the vector at a small resident block whose
 * jumps lead to Service. A file starts through LoadAndPlay and Start, which read it, choose the
 * family and make its back end the active one only after loading has succeeded. Moves to other
 * songs fill trying_, which TryFollowing works through a few entries at a time, at once for a
 * user's move and then from Poll. The playing name and error text live in the resident block,
 * where module code can read them.
 */
#include "driver/sound_driver.h"

#include "driver/module_service.h"
#include "driver/title_text.h"
#include "machine/host_file.h"
#include "machine/machine.h"
#include "machine/sjis.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace kavo {

std::vector<std::string> DefaultSoundfonts() {
  static constexpr std::array<const char*, 4> kCandidates = {
      "/usr/share/sounds/sf2/FluidR3_GM.sf2",
      "/usr/share/sounds/sf2/TimGM6mb.sf2",
      "/usr/share/sounds/sf2/sf_GMbank.sf2",
      "/usr/share/sounds/sf2/default-GM.sf2",
  };
  // Paths are compared after links are resolved, so two candidates that lead to the same file are
  // listed once. If resolving fails, the plain path stands in for it.
  std::vector<std::string> found;
  std::error_code ec;
  for (const char* path : kCandidates) {
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    const auto canonical = std::filesystem::canonical(path, ec);
    const std::string name = ec ? std::string(path) : canonical.string();
    if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  }
  return found;
}

// heard_ and module_ are made before the first early return, so active() works even when the
// installation stops halfway. Until PlaceResident succeeds resident_ stays null, installed() is
// false and the destructor leaves the machine alone.
SoundDriver::SoundDriver(Machine& machine, DriverConfig config, std::unique_ptr<DriverFiles> files)
    : machine_(machine),
      config_(std::move(config)),
      files_(std::move(files)),
      play_list_(config_.shuffle_seed) {
  soundfonts_ = config_.soundfonts.empty() ? DefaultSoundfonts() : config_.soundfonts;
  if (!files_) files_ = std::make_unique<DosFiles>(machine_.dos());
  // backends_ must keep the order of Formats(): backend() and Start use a format's position in
  // that table as the index here.
  for (const Format& format : Formats()) {
    backends_.push_back(format.make(FormatContext{soundfonts_}));
    Backend* made = backends_.back().get();
    // Only the first back end with the ability is kept. The Backend pointer beside it names the
    // same object and serves for comparisons with active() and the back end being started.
    if (auto* user = dynamic_cast<SoundfontUser*>(made); user && !soundfont_user_) {
      soundfont_backend_ = made;
      soundfont_user_ = user;
    }
    if (auto* source = dynamic_cast<LyricSource*>(made); source && !lyric_source_) {
      lyric_backend_ = made;
      lyric_source_ = source;
    }
  }
  for (auto& backend : backends_) {
    if (backend != backends_.front()) backend->SetSettings(backends_.front()->settings());
  }
  play_list_.SetSongCounter([this](const std::string& path) { return SongCountOf(path); });
  heard_ = std::make_unique<HeardState>(*backends_.front(), machine_.audio());
  module_ = std::make_unique<ModuleService>(machine_, *this);

  const FarPtr stub = machine_.AddNativeHandler([this](Regs& regs) { Service(regs); });
  if (stub.IsNull()) return;
  std::array<uint8_t, kResidentSize> block{};
  // The short jump counts from the byte after itself, offset 2, so a displacement of 8 lands at
  // offset 10, just past the signature. The five-byte far jump there fills offsets 10 to 14 and so
  // ends before the playing name at 10h.
  block[0] = 0xEB;  // JMP SHORT over the signature
  block[1] = static_cast<uint8_t>(kSignature.size());
  std::copy(kSignature.begin(), kSignature.end(), block.begin() + 2);
  const size_t jump = 2 + kSignature.size();
  block[jump] = 0xEA;  // JMP FAR to the native service
  block[jump + 1] = static_cast<uint8_t>(stub.off);
  block[jump + 2] = static_cast<uint8_t>(stub.off >> 8);
  block[jump + 3] = static_cast<uint8_t>(stub.seg);
  block[jump + 4] = static_cast<uint8_t>(stub.seg >> 8);
  resident_ = machine_.PlaceResident(block);
  if (resident_.IsNull()) {
    machine_.Report("MIDI driver: no room for its resident block");
    return;
  }
  // The old vector has to be read before it is replaced, because the destructor puts it back.
  previous_vector_ = machine_.GetVector(config_.vector);
  machine_.SetVector(config_.vector, resident_);
  machine_.audio().SetSource([this](int16_t* out, size_t frames) { heard_->Render(out, frames); });
  if (soundfonts_.empty()) {
    machine_.Report("MIDI driver: no General MIDI soundfont is installed; the music is silent");
  } else if (!has_soundfont()) {
    ReportSoundfontProblem();
  }
}

// Names the last entry of soundfonts_, so the list must not be empty; the constructor tests for
// that first.
void SoundDriver::ReportSoundfontProblem() {
  machine_.Report("MIDI driver: cannot load the soundfont " + soundfonts_.back() + ": " +
                  soundfont_error());
}

Backend& SoundDriver::backend(std::string_view format_name) const {
  for (size_t i = 0; i < backends_.size(); ++i) {
    if (Formats()[i].name == format_name) return *backends_[i];
  }
  return *backends_.front();
}

bool SoundDriver::has_soundfont() const {
  return soundfont_user_ && soundfont_user_->has_soundfont();
}

std::string SoundDriver::soundfont() const {
  return soundfont_user_ ? soundfont_user_->soundfont() : std::string();
}

std::string SoundDriver::soundfont_error() const {
  return soundfont_user_ ? soundfont_user_->soundfont_error() : std::string();
}

void SoundDriver::LoadSoundfont(const std::string& path) {
  if (soundfont_user_) soundfont_user_->LoadSoundfont(path);
}

// What is heard can lag behind what the back end is doing. The start counts must agree, or a line
// number from the earlier song would be matched with the new song's words: heard count 3 against a
// back end already at 4 gives no lyric.
SoundDriver::HeardLyric SoundDriver::heard_lyric() {
  if (!lyric_backend_) return {};
  const ShownStatus heard = heard_->Status();
  if (heard.family != lyric_backend_->family() || heard.lyric_line < 0) return {};
  const uint32_t start = lyric_backend_->status().start_count;
  return heard.start_count == start ? HeardLyric{heard.lyric_line, start} : HeardLyric{};
}

std::optional<std::string> SoundDriver::Lyric(int line) const {
  if (!lyric_source_ || &active() != lyric_backend_ || !lyric_source_->has_lyrics()) {
    return std::nullopt;
  }
  return lyric_source_->lyric(line);
}

SoundDriver::~SoundDriver() {
  if (!installed()) return;
  // The source's callback holds this driver and uses heard_, so it is detached before the members
  // are destroyed.
  machine_.audio().SetSource(nullptr);
  // A vector that someone else has changed since is left as it is; restoring ours would cut off
  // their handler.
  if (machine_.GetVector(config_.vector) == resident_) {
    machine_.SetVector(config_.vector, previous_vector_);
  }
  // The signature goes too: the resident block no longer leads to a driver.
  machine_.memory().Fill(resident_, kResidentSize, 0);
}

// A path of 100 bytes with backslashes at 2, 15 and 30 is cut at 30: from 15 there would still be
// 85 bytes, from 30 there are 70. The result then begins with the backslash, and is empty when no
// backslash lies within the last 80 bytes.
std::string SoundDriver::PlayingName(std::string_view full_path) {
  // The host shows at most 80 characters: a longer path loses its first directories, so that
  // what remains still ends in the file's 8.3 name.
  constexpr size_t kMax = 80;
  if (full_path.size() <= kMax) return std::string(full_path);
  for (size_t i = 0; i < full_path.size(); ++i) {
    // The second byte of a Shift-JIS character can have the value of a backslash, so it is stepped
    // over and never taken for a separator.
    if (IsSjisLead(static_cast<uint8_t>(full_path[i]))) {
      ++i;
    } else if (full_path[i] == '\\' && full_path.size() - i <= kMax) {
      return std::string(full_path.substr(i));
    }
  }
  return {};
}

void SoundDriver::SetMessage(std::string_view text) {
  // 63 characters leave one byte of the 64-byte field for the terminator.
  machine_.memory().WriteString(message(), text.substr(0, 63));
}

void SoundDriver::SetSettings(const PlayerSettings& settings) {
  // The others are given what the first reports back, not the argument, so all follow the version
  // that settings() returns.
  backends_.front()->SetSettings(settings);
  for (auto& backend : backends_) {
    if (backend != backends_.front()) backend->SetSettings(backends_.front()->settings());
  }
}

LoadError SoundDriver::Start(std::string_view dos_path, std::span<const uint8_t> bytes, int song) {
  const Format& format = FormatOf(dos_path, bytes);
  // FormatOf returns a reference into the format table, so the pointer difference is the entry's
  // index, and the back end at that index is its family's.
  Backend& next = *backends_[static_cast<size_t>(&format - Formats().data())];
  // The soundfont is loaded when the first MIDI song starts.
  const bool had_soundfont = has_soundfont();
  // This comes before Load so that the back end already knows the file's name and can read others
  // while loading. The pointer is only lent; files_ stays with the driver.
  if (auto* named = dynamic_cast<NamedFileReader*>(&next)) named->SetSource(dos_path, files_.get());
  const LoadError error = next.Load(bytes);
  // Reports only the load that turned has_soundfont() from true to false, so later songs do not
  // repeat the message.
  if (&next == soundfont_backend_ && had_soundfont && !has_soundfont()) ReportSoundfontProblem();
  if (error != LoadError::kNone) return error;
  if (song > 0) {
    if (const LoadError start = next.StartSong(song); start != LoadError::kNone) return start;
  }
  // active() follows heard_, so the old back end must be taken before the switch. When both are
  // the same object it is not stopped, as that would stop the song just started.
  Backend& previous = active();
  heard_->Switch(next);
  if (&previous != &next) previous.Stop();
  return error;
}

LoadError SoundDriver::LoadAndPlay(std::string_view dos_path, int song) {
  LoadError error = LoadError::kNone;
  const auto bytes = files_->Read(dos_path, config_.max_file_bytes, error);
  if (bytes) error = Start(dos_path, *bytes, song);
  if (error != LoadError::kNone) {
    SetMessage(LoadErrorMessage(error));
    return error;
  }
  // From here on the start has succeeded. A failure returns above with only the message changed,
  // so the name, title and song number still describe the music that goes on.
  song_ = song;
  music_over_ = false;
  machine_.memory().WriteString(playing_name(), PlayingName(files_->FullPath(dos_path)));
  name_title_ = NameTitle(dos_path);
  host_name_ = files_->HostName(dos_path);
  // A host name that is the 8.3 name in another case says nothing the Playing line does not.
  const std::string_view short_name = dos_path.substr(dos_path.find_last_of("\\:/") + 1);
  has_long_name_ = IsMoreThanShortName(host_name_, short_name);
  const std::vector<InfoText> info = active().Info();
  song_title_ = info.empty() ? std::string() : ToShiftJis(info[0].text, machine_.dos().codepage());
  return error;
}

// Drops any search still under way, so a later tick cannot replace the user's choice. After a
// failure the search and the list of skipped files stay as they were.
LoadError SoundDriver::StartByUser(std::string_view dos_path) {
  const LoadError error = LoadAndPlay(dos_path);
  if (error == LoadError::kNone) {
    skipped_.clear();
    trying_.clear();
    play_list_.Started(files_->FullPath(dos_path));
  }
  return error;
}

int SoundDriver::SongCountOf(const std::string& dos_path) {
  // Files of single-song families are counted by their names, without reading them.
  const Format* named = FormatByExtension(dos_path);
  // A format without a song_count function has one song in each file. Other files are read, and
  // their family is then chosen with their content in view.
  if (named && !named->song_count) return 1;
  LoadError error;
  const auto bytes = files_->Read(dos_path, config_.max_file_bytes, error);
  return bytes ? SongCount(FormatOf(dos_path, *bytes), *bytes) : 1;
}

std::string SoundDriver::NameTitle(std::string_view dos_path) {
  std::string name = files_->HostName(dos_path);
  // Only the last extension goes: "Night.Ride.mid" becomes "Night.Ride". A name whose only dot
  // comes first is kept whole, as cutting there would leave nothing.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return ToShiftJis(name, machine_.dos().codepage());
}

// With ten files that all fail, three calls are needed: four, four and two. The first success
// drops the entries after it.
void SoundDriver::TryFollowing() {
  for (int n = 0; n < kTriesPerTick && !trying_.empty(); ++n) {
    const PlayEntry entry = std::move(trying_.front());
    trying_.pop_front();
    const LoadError error = LoadAndPlay(entry.path, entry.song);
    if (error == LoadError::kNone) {
      play_list_.Played(entry);
      trying_.clear();
      return;
    }
    // Past eight lines, failures are still skipped but no longer noted.
    if (skipped_.size() < kMaxSkippedShown) {
      const std::string& path = entry.path;
      const size_t slash = path.rfind('\\');
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      skipped_.push_back(name + "  " + std::string(LoadErrorMessage(error)));
    }
  }
  if (!trying_.empty()) return;  // more on the next tick
  // Nothing could be played. The user's move leaves the song playing as it is; a song that
  // ended is put away, so the program sees a change of music and shows what was skipped.
  if (trying_by_user_) return;
  music_over_ = true;
  active().Eject();
  machine_.memory().WriteString(playing_name(), "");
  name_title_.clear();
  host_name_.clear();
  song_title_.clear();
  has_long_name_ = false;
}

// Queued files come first, then a search already begun; only with neither is the active back end
// asked whether its song has finished.
void SoundDriver::Poll() {
  if (!module_started_) return;
  if (!queued_.empty()) {
    std::vector<std::string> files = std::move(queued_);
    queued_.clear();
    skipped_ = std::move(queued_skipped_);
    // A moved-from vector has no guaranteed content, so it is cleared before it can be filled
    // again.
    queued_skipped_.clear();
    const bool list = queued_list_;
    queued_list_ = false;
    // A single file not given as a list is tried once, and only a success makes it the play mode's
    // starting point. A list of one goes on below and becomes the play list.
    if (files.size() == 1 && !list) {
      if (LoadAndPlay(files.front()) == LoadError::kNone) play_list_.Started(files.front());
      return;
    }
    play_list_.SetFiles(files);
    trying_.assign(files.begin(), files.end());
    trying_by_user_ = false;
  } else if (trying_.empty()) {
    if (!active().TakeFinished()) return;
    skipped_.clear();
    std::vector<PlayEntry> following = play_list_.Following(Lister());
    trying_by_user_ = false;
    trying_.assign(std::make_move_iterator(following.begin()),
                   std::make_move_iterator(following.end()));
    // The finished song stays loaded here; it is ejected only when there were songs to try and all
    // of them failed.
    if (trying_.empty()) {
      music_over_ = true;  // nothing follows: the music has stopped
      return;
    }
  }
  TryFollowing();
}

void SoundDriver::QueueFiles(std::vector<std::string> dos_paths) {
  // Replaces files queued earlier and not yet started; it does not add to them.
  queued_ = std::move(dos_paths);
  queued_list_ = false;
}

void SoundDriver::QueueList(std::vector<std::string> dos_paths, std::vector<std::string> skipped) {
  queued_ = std::move(dos_paths);
  queued_list_ = true;
  if (skipped.size() > kMaxSkippedShown) skipped.resize(kMaxSkippedShown);
  for (std::string& line : skipped) line = ToShiftJis(line, machine_.dos().codepage());
  queued_skipped_ = std::move(skipped);
}

PlayList::Lister SoundDriver::Lister() const {
  // extensions_ is read when the lister is called, so a change made later still counts. The lister
  // holds this driver and must not outlive it.
  return [this](const std::string& dir) { return FilerOrder(*files_, extensions_, dir); };
}

PlayList::Place SoundDriver::ListPlace(size_t next_count) const {
  return play_list_.Where(Lister(), next_count);
}

std::optional<KeptState> SoundDriver::Kept() const {
  if (!module_->ever_started()) return std::nullopt;
  KeptState kept;
  kept.settings = module_->KeptSettings();
  kept.directory = module_->Directory();
  // This is the play list's song, which need not be the one playing: a program's start through the
  // interrupt does not enter the play list. The DOS path is kept as a host path, or left out when
  // it has none.
  if (!play_list_.current().empty()) {
    if (const auto host = machine_.dos().HostPathOf(play_list_.current().path)) {
      kept.song = host->string();
    }
  }
  return kept;
}

void SoundDriver::ResumeSettings(std::vector<KeptSetting> settings) {
  module_->ResumeSettings(std::move(settings));
}

void SoundDriver::SkipTo(std::vector<PlayEntry> entries) {
  if (!module_started_ || entries.empty()) return;
  skipped_.clear();
  trying_.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  // Set before the call, since TryFollowing reads it when nothing plays. Entries beyond the first
  // four are left for Poll.
  trying_by_user_ = true;
  TryFollowing();
}

void SoundDriver::NextSong() { SkipTo(play_list_.Next(Lister())); }

void SoundDriver::PreviousSong() { SkipTo(play_list_.Previous(Lister())); }

bool SoundDriver::HasMusicExtension(std::string_view host_name) {
  return FormatByExtension(host_name) != nullptr;
}

std::string SoundDriver::WhyNotPlayable(const std::string& host_path) {
  // Opening is tested first, so a missing file is reported as such and not as the wrong kind.
  // Extension, size and content follow, each with its own reason.
  if (const HostOpen file = OpenHostFile(host_path); !file.ok()) return file.error;
  if (!HasMusicExtension(std::filesystem::path(host_path).filename().string())) {
    return "not a music file KAVO plays (.mid, .midi, .rmi, .kar, or a tracker module such as "
           ".mod, .s3m, .xm, .it)";
  }
  // Being static, this has no driver's configuration and uses the default limit, 8 MiB.
  const HostRead read = ReadHostFile(host_path, DriverConfig{}.max_file_bytes);
  if (read.too_large) return "too large";
  if (!read.ok()) return read.error;
  return FormatOf(host_path, read.bytes).why_not(read.bytes);
}

void SoundDriver::Service(Regs& regs) {
  Memory& mem = machine_.memory();
  // The back end active on entry. Function 01h can make another one active, so it must not rely on
  // this reference after its load.
  Backend& p = active();
  switch (regs.ah()) {
    case 0x00:
      regs.ax = kVersion;
      regs.bx = kInstallMark;
      break;
    case 0x01: {
      const std::string path = mem.ReadString(MakeFar(regs.ds, regs.dx), 127);
      // The play list does not move with a program's own start, unlike StartByUser. ES:DI is
      // changed only on an error.
      const LoadError error = LoadAndPlay(path);
      regs.ax = static_cast<uint16_t>(error);
      if (error != LoadError::kNone) {
        regs.es = message().seg;
        regs.di = message().off;
      }
      break;
    }
    case 0x02:
      p.Stop();
      break;
    case 0x03:
      p.Restart();
      break;
    case 0x04:
      // Any value other than 1 or 2 counts as off; fast forward below treats AL the same way.
      if (regs.al() == 2)
        p.TogglePause();
      else
        p.SetPaused(regs.al() == 1);
      break;
    case 0x05:
      // CX = 25 gives a fade of 2.5 seconds; the floating-point divisor keeps the tenths.
      p.FadeOut(regs.cx / 10.0);
      break;
    case 0x06:
      if (regs.al() == 2)
        p.ToggleFastForward();
      else
        p.SetFastForward(regs.al() == 1);
      break;
    case 0x07: {
      const int ch = regs.al();
      switch (regs.dl()) {
        case 0:
          p.SetMuted(ch, false);
          break;
        case 1:
          p.SetMuted(ch, true);
          break;
        case 2:
          p.ToggleMuted(ch);
          break;
        case 3:
          p.Solo(ch);
          break;
        default:
          break;
      }
      break;
    }
    case 0x08: {
      const PlayerStatus s = p.status();
      // A paused song keeps its playing bit: playing, paused and loaded give 1 + 2 + 16 = 19.
      const uint8_t bits = (s.state == PlayState::kPlaying ? 1 : 0) | (s.paused ? 2 : 0) |
                           (s.fading ? 4 : 0) | (s.fast_forward ? 8 : 0) | (s.loaded ? 16 : 0);
      regs.set_al(bits);
      // AH holds one byte; without the limit, 256 loops would read as 0.
      regs.set_ah(static_cast<uint8_t>(std::min(s.loop_count, 255)));
      regs.cx = static_cast<uint16_t>(s.tempo_bpm());
      break;
    }
    case 0x09: {
      const ChannelState c = p.channel(regs.al());
      const FarPtr out = MakeFar(regs.es, regs.di);
      int held = 0;
      // Counts held keys only; those sounding on after release are not included.
      for (uint8_t v : c.velocity) held += v > 0;
      const std::array<uint8_t, 9> bytes = {
          c.program,
          c.bank_msb,
          c.bank_lsb,
          c.volume,
          c.expression,
          c.pan,
          uint8_t(c.sustain),
          uint8_t(c.muted),
          static_cast<uint8_t>(std::clamp(c.level * 255.0f, 0.0f, 255.0f))};
      // Nine bytes, the held count at 9, the bend word at 10 and four zero bytes from 12 make the
      // 16 bytes the caller must have room for. A bend of −8192 is stored as E000h, and a level of
      // 0.5 as 127.
      mem.CopyIn(out, bytes);
      mem.Write8(out + 9, static_cast<uint8_t>(held));
      mem.Write16(out + 10, static_cast<uint16_t>(c.pitch_bend));
      mem.Write32(out + 12, 0);
      break;
    }
    case 0x40:
      module_->Call(regs);
      break;
    default:
      // An unknown function changes AX alone.
      regs.ax = 0xFFFF;
      break;
  }
}

}  // namespace kavo
