#include "driver/adlib/adlib_player.h"

#include "driver/adlib/song_file.h"
#include "driver/chip_track.h"
#include "driver/driver_files.h"

#include <adplug/player.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kavo::adlib {
namespace {

// Per pause frame, as the other families' meters fall (about 1/e in 0.1 s).
constexpr float kMeterFall = 0.9998f;
// The emulator's output 3 dB up at 100 % puts the demo piece among the other families' demo songs
// (within 2 dB RMS, as a test holds).
constexpr float kGainAt100Percent = 1.4f;
// A player's timer rate is kept within these (a damaged file may give anything).
constexpr float kMinRefreshHz = 0.01f, kMaxRefreshHz = 10'000.0f;
constexpr int kMaxSongs = 256;
constexpr size_t kMaxCompanionBytes = 1u << 20;

double TickFramesAt(float refresh_hz) {
  if (!(refresh_hz >= kMinRefreshHz)) refresh_hz = kMinRefreshHz;  // NaN as well
  return Backend::kRateHz / static_cast<double>(std::min(refresh_hz, kMaxRefreshHz));
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The lines of a text ("\n" or CR LF between them), each tidied, empty ones dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    if (std::string line = Tidy(std::string_view(text).substr(at, end - at)); !line.empty()) {
      lines.push_back(std::move(line));
    }
    at = end + 1;
  }
  return lines;
}

}  // namespace

Player::Player() : Backend(Family::kTracker, kMaxChannels) {}
Player::~Player() = default;

void Player::SetSource(std::string_view dos_path, DriverFiles* files) {
  const size_t cut = dos_path.find_last_of("\\:");
  source_name_ = std::string(cut == std::string_view::npos ? dos_path : dos_path.substr(cut + 1));
  source_dir_ = std::string(cut == std::string_view::npos ? "" : dos_path.substr(0, cut + 1));
  source_files_ = files;
}

Player::Scan Player::ScanSong(CPlayer& player, WatchedOpl& opl, int index) {
  opl.SetScanning(true);
  opl.init();
  player.rewind(index);
  Scan s;
  s.done = true;
  const double limit = kScanSeconds * kRateHz;
  double frames = 0.0;
  uint64_t tick = 0, key_ons_at_end = 0;
  bool was_playing = true;
  while (frames < limit) {
    const bool playing = player.update();
    ++tick;
    frames += TickFramesAt(player.getrefresh());
    if (!playing && was_playing) {
      if (s.end_tick == 0) {
        s.end_tick = tick;
        s.length_frames = static_cast<uint64_t>(frames);
        key_ons_at_end = opl.key_ons();
      } else {
        s.loop_ticks = tick - s.end_tick;
        break;
      }
    }
    was_playing = playing;
    // A player that keeps returning false after its end tells no second one: the end of a pass
    // as long again, or the wait for a note, ends the scan.
    if (s.end_tick &&
        frames - static_cast<double>(s.length_frames) >
            std::max(kLoopWaitSeconds * kRateHz, static_cast<double>(s.length_frames))) {
      break;
    }
  }
  if (s.end_tick == 0) s.length_frames = static_cast<uint64_t>(frames);
  s.loops = s.end_tick > 0 && opl.key_ons() > key_ons_at_end;
  if (s.loops && s.loop_ticks == 0) s.loop_ticks = s.end_tick;
  s.opl3 = opl.state().used_opl3();
  s.rhythm = opl.state().used_rhythm();
  opl.SetScanning(false);
  return s;
}

std::vector<int> Player::TracksOf(const std::vector<Scan>& scans) {
  bool opl3 = false, rhythm = false;
  for (const Scan& s : scans) {
    opl3 |= s.opl3;
    rhythm |= s.rhythm;
  }
  std::vector<int> tracks;
  for (int c = 0; c < (opl3 ? OplState::kMelodicChannels : OplState::kOpl2Channels); ++c) {
    tracks.push_back(c);
  }
  if (rhythm) {
    for (int d = 0; d < OplState::kDrums; ++d) tracks.push_back(OplState::kMelodicChannels + d);
  }
  return tracks;
}

LoadError Player::Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) {
  std::vector<uint8_t> bytes(file.begin(), file.end());
  CompanionReader companions;
  if (source_files_) {
    companions = [files = source_files_, dir = source_dir_](std::string_view name) {
      LoadError error;
      return files->Read(dir + Upper(name), kMaxCompanionBytes, error);
    };
  }
  // The name and the files beside it are the next load's alone.
  auto files = std::make_unique<SongFiles>(bytes, std::move(source_name_), std::move(companions));
  source_name_.clear();
  source_files_ = nullptr;
  auto opl = std::make_unique<WatchedOpl>();
  opl->SetScanning(true);
  // The load and the first song played ahead, tried in a child first (SurvivesInChild): the same
  // work then runs here alike.
  const bool survives = SurvivesInChild([&] {
    std::unique_ptr<CPlayer> trial = LoadSong(*files, *opl);
    if (trial) ScanSong(*trial, *opl, 0);
    return trial != nullptr;
  });
  std::unique_ptr<CPlayer> player = survives ? LoadSong(*files, *opl) : nullptr;
  if (!player) return LoadError::kBrokenModule;
  const int songs = static_cast<int>(std::clamp(player->getsubsongs(), 1u, unsigned{kMaxSongs}));
  std::vector<Scan> scans(static_cast<size_t>(songs));
  scans[0] = ScanSong(*player, *opl, 0);
  std::vector<int> tracks = TracksOf(scans);
  lock.lock();
  bytes_ = std::move(bytes);
  files_ = std::move(files);
  player_ = std::move(player);  // before the OPL it writes to goes
  opl_ = std::move(opl);
  scans_ = std::move(scans);
  tracks_ = std::move(tracks);
  for (size_t t = 0; t < tracks_.size(); ++t) {
    opl_->SetMuted(tracks_[t], muted(static_cast<int>(t)));
  }
  return LoadError::kNone;
}

int Player::SongCount() const { return static_cast<int>(scans_.size()); }

LoadError Player::Rewind(int index) {
  song_index_ = index;
  Scan& scan = scans_[static_cast<size_t>(index)];
  if (!scan.done) {
    // Another song of the file, played ahead in a child first as the first was (Open).
    if (!SurvivesInChild([&] { return ScanSong(*player_, *opl_, index).done; })) {
      return LoadError::kBrokenModule;
    }
    scan = ScanSong(*player_, *opl_, index);
    std::vector<int> tracks = TracksOf(scans_);
    if (tracks.size() > tracks_.size()) tracks_ = std::move(tracks);
  }
  for (size_t t = 0; t < tracks_.size(); ++t) {
    opl_->SetMuted(tracks_[t], muted(static_cast<int>(t)));
  }
  opl_->init();
  player_->rewind(index);
  tick_ = 0;
  next_end_ = scan.end_tick;
  to_tick_ = 0.0;
  position_ = 0;
  ended_ = false;
  tail_left_ = 0;
  meter_scale_ = 1.0f;
  marks_.Start(tracks_.size(), [&](size_t t) { return muted(static_cast<int>(t)); });
  return LoadError::kNone;
}

double Player::TickFrames() const { return TickFramesAt(player_->getrefresh()); }

void Player::Tick() {
  player_->update();
  ++tick_;
  to_tick_ += TickFrames();
  if (next_end_ == 0 || tick_ != next_end_) return;
  const Scan& scan = scans_[static_cast<size_t>(song_index_)];
  if (scan.loops && !settings_.plays_once()) {
    next_end_ += scan.loop_ticks;
    Looped();
    return;
  }
  ended_ = true;
  tail_left_ = kTailFrames;
  SongEnded(kTailFrames);
}

void Player::PlayFrames(int16_t* pcm, size_t frames) {
  while (frames > 0) {
    while (!ended_ && to_tick_ <= 0.0) Tick();
    size_t n = frames;
    if (!ended_) n = std::min(n, static_cast<size_t>(std::ceil(to_tick_)));
    opl_->update(pcm, static_cast<int>(n));
    pcm += 2 * n;
    frames -= n;
    if (!ended_) {
      to_tick_ -= static_cast<double>(n);
      position_ += n;
    }
  }
}

void Player::RenderSpan(int16_t* out, size_t frames) {
  meter_scale_ = 1.0f;
  const float volume = kGainAt100Percent * static_cast<float>(settings_.volume_percent) / 100.0f;
  RenderInSteps(
      out, frames, kStepFrames, pcm_, volume, 1.0f,
      [&](int16_t* song, size_t n) {
        PlayFrames(song, n);
        NoteKeyOns();
      },
      [&](int16_t* song, size_t n) {
        if (tail_left_ == 0) return;
        opl_->update(song, static_cast<int>(n));
        TailRendered(n);
        tail_left_ -= std::min<uint64_t>(tail_left_, n);
        if (tail_left_ == 0) Silence();
      });
}

void Player::NoteKeyOns() {
  const OplState& state = opl_->state();
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const bool keyed = state.Keyed(tracks_[t]);
    const sound::ChipChannel c = keyed ? state.channel(tracks_[t]) : sound::ChipChannel{};
    if (marks_.Look(t, keyed ? ChipKey(c) : -1, muted(static_cast<int>(t)))) {
      NoteOnPeak(static_cast<int>(t), static_cast<uint8_t>(std::clamp(c.volume, 1, 127)));
    }
  }
}

// Stopped after the tail, a render mixes silence and only sets the meters' scale back.
bool Player::AtRest() const { return tail_left_ == 0 && meter_scale_ == 1.0f; }

void Player::MetersFall(size_t frames) {
  meter_scale_ *= std::pow(kMeterFall, static_cast<float>(frames));
}

void Player::Silence() {
  if (opl_) opl_->init();
  ended_ = true;
  tail_left_ = 0;
  marks_.Silence();
}

void Player::Unload() {
  player_.reset();
  opl_.reset();
  files_.reset();
  bytes_.clear();
  scans_.clear();
  tracks_.clear();
  marks_.Clear();
}

void Player::MuteChannel(int channel, bool muted) {
  if (channel >= static_cast<int>(tracks_.size())) return;
  opl_->SetMuted(tracks_[static_cast<size_t>(channel)], muted);
  if (muted) marks_.Hide(static_cast<size_t>(channel));
}

std::string_view Player::ChannelLabel(int channel) const {
  return OplState::channel_name(tracks_[static_cast<size_t>(channel)]);
}

void Player::ReadChannel(int channel, ChannelState& out) const {
  out = {};
  if (channel >= static_cast<int>(tracks_.size())) return;
  const auto at = static_cast<size_t>(channel);
  const int index = tracks_[at];
  char cell[ChannelState::kCellChars + 1];
  std::snprintf(cell, sizeof cell, "%s %s", Opl3() ? "OPL3" : "OPL2",
                OplState::channel_name(index).data());
  ReadChipTrack(opl_->state().channel(index), cell, marks_.used(at), marks_.hidden(at),
                meter_scale_, out);
}

void Player::Report(PlayerStatus& status) const {
  status.loaded = HasSong();
  if (!player_) return;
  status.loops = scans_[static_cast<size_t>(song_index_)].loops;
  status.position_frames = position_;
  status.order = static_cast<int>(player_->getorder());
  status.pattern = static_cast<int>(player_->getpattern());
  status.row = static_cast<int>(player_->getrow());
  status.speed = static_cast<int>(player_->getspeed());
}

std::vector<InfoText> Player::InfoLines() const {
  if (!player_) return {{"Title  :", ""}};
  std::vector<InfoText> lines = {{"Title  :", Tidy(player_->gettitle())}};
  const Scan& scan = scans_[static_cast<size_t>(song_index_)];
  const auto seconds =
      static_cast<unsigned>(std::min<uint64_t>(scan.length_frames / kRateHz, 999 * 60 + 59));
  char text[160];
  std::snprintf(text, sizeof text, "%s, %s, %u:%02u%s", Tidy(player_->gettype()).c_str(),
                Opl3() ? "OPL3" : "OPL2", seconds / 60, seconds % 60, scan.loops ? ", loops" : "");
  lines.push_back({"Format :", text});
  lines.push_back({"Author :", Tidy(player_->getauthor())});
  for (const std::string& line : Lines(player_->getdesc())) lines.push_back({"Text   :", line});
  std::snprintf(text, sizeof text, "speed %u, timer %.1f Hz", player_->getspeed(),
                static_cast<double>(player_->getrefresh()));
  lines.push_back({"Speed  :", text});
  for (unsigned i = 0; i < player_->getinstruments(); ++i) {
    if (std::string name = Tidy(player_->getinstrument(i)); !name.empty()) {
      lines.push_back({"Instr  :", std::to_string(i + 1) + " " + name});
    }
  }
  return lines;
}

}  // namespace kavo::adlib
