#include "driver/logs/log_player.h"

#include "driver/chip_track.h"
#include "driver/logs/chip_registry.h"
#include "driver/logs/readers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace kavo::logs {
namespace {

// Per pause frame, as the other families' meters fall (about 1/e in 0.1 s).
constexpr float kMeterFall = 0.9998f;
// The chips' mix at full scale is louder than the other families play: 5.5 dB down at 100 % puts
// the demo logs among the MIDI and tracker demo songs (within 2 dB RMS, as a test holds).
constexpr float kGainAt100Percent = 0.53f;

std::string ClockText(const LogChip& c) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%s %.4g MHz", std::string(ChipName(c.kind)).c_str(),
                c.index > 0 ? " #2" : "", c.clock_hz / 1e6);
  return text;
}

// A chip channel's label of at most three characters, from its name.
std::string ShortLabel(std::string_view name) {
  struct Short {
    std::string_view name, label;
  };
  static constexpr Short kShort[] = {
      {"SSG1", "SG1"}, {"SSG2", "SG2"}, {"SSG3", "SG3"},  {"PSG1", "SQ1"},
      {"PSG2", "SQ2"}, {"PSG3", "SQ3"}, {"ADPCM", "ADP"}, {"NOISE", "NOI"},
  };
  for (const Short& s : kShort) {
    if (s.name == name) return std::string(s.label);
  }
  // Another name keeps its number whole, so that the channels stay apart: "OPL12" is "O12".
  const size_t n = Backend::kLabelChars;
  size_t digits = 0;
  while (digits < n && digits < name.size() &&
         std::isdigit(static_cast<unsigned char>(name[name.size() - 1 - digits]))) {
    ++digits;
  }
  if (name.size() <= n || digits == 0) return std::string(name.substr(0, n));
  return std::string(name.substr(0, n - digits)) + std::string(name.substr(name.size() - digits));
}

// The tracks' labels. Where a chip gives a label that an earlier chip of the log gave (the second
// of a dual pair, an OPN beside an OPNA), its letters are in lower case: "FM1" and "fm1".
std::vector<std::string> TrackLabels(const std::vector<std::unique_ptr<sound::Chip>>& chips,
                                     size_t tracks) {
  std::vector<std::string> labels;
  for (const auto& chip : chips) {
    const size_t first_of_chip = labels.size();
    for (int ch = 0; ch < chip->channel_count() && labels.size() < tracks; ++ch) {
      std::string label = ShortLabel(chip->channel_name(ch));
      const auto before = labels.begin() + static_cast<std::ptrdiff_t>(first_of_chip);
      if (std::find(labels.begin(), before, label) != before) {
        for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      labels.push_back(std::move(label));
    }
  }
  return labels;
}

}  // namespace

Player::Player() : Player(MakeRegisteredChip) {}

Player::Player(ChipMaker make) : Backend(Family::kTracker, kMaxChannels), make_(std::move(make)) {}

Player::~Player() = default;

LoadError Player::Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) {
  LogRead read = ReadLog(file);
  if (!read.log) return LoadError::kBrokenModule;
  // A loop shorter than a frame would loop for ever within one: such a log plays once.
  RegisterLog& log = *read.log;
  if (log.loop_tick && log.FrameOf(*log.loop_tick) == log.FrameOf(log.total_ticks)) {
    log.loop_tick.reset();
  }
  // Chips that render whole songs take the file itself, uncompressed.
  std::optional<std::vector<uint8_t>> inflated;
  if (IsGzip(file)) inflated = Inflate(file, kMaxInflatedBytes);
  const std::span<const uint8_t> vgm = inflated ? std::span<const uint8_t>(*inflated) : file;
  std::vector<std::unique_ptr<sound::Chip>> chips;
  std::vector<Track> tracks;
  for (const LogChip& c : log.chips) {
    std::unique_ptr<sound::Chip> chip = make_(c);
    if (!chip || !GiveSong(*chip, log, static_cast<int>(chips.size()), vgm)) {
      return LoadError::kBrokenModule;
    }
    WireDevicePan(*chip, c);
    for (int ch = 0; ch < chip->channel_count(); ++ch) {
      if (tracks.size() < kMaxChannels) tracks.push_back({static_cast<int>(chips.size()), ch});
    }
    chips.push_back(std::move(chip));
  }
  lock.lock();
  log_ = std::move(log);
  chips_ = std::move(chips);
  labels_ = TrackLabels(chips_, tracks.size());
  tracks_ = std::move(tracks);
  return LoadError::kNone;
}

void Player::ResetChips() {
  for (auto& chip : chips_) chip->Reset();
  for (size_t t = 0; t < tracks_.size(); ++t)
    MuteChannel(static_cast<int>(t), muted(static_cast<int>(t)));
}

LoadError Player::Rewind(int) {
  // A chip that plays the loop on by itself would play it again in the tail of a log played
  // once.
  for (auto& chip : chips_) SetSongLooping(*chip, Loops());
  ResetChips();
  next_write_ = next_blob_ = 0;
  position_ = pass_origin_ = 0;
  ended_ = false;
  tail_left_ = 0;
  meter_scale_ = 1.0f;
  marks_.Start(tracks_.size(), [&](size_t t) { return muted(static_cast<int>(t)); });
  return LoadError::kNone;
}

void Player::ApplyDue() {
  for (;;) {
    const bool write_due = next_write_ < log_.writes.size() &&
                           pass_origin_ + log_.FrameOf(log_.writes[next_write_].tick) <= position_;
    // A memory image goes to its chip with the write after it (at once when none follows).
    if (next_blob_ < log_.blobs.size() && log_.blobs[next_blob_].before <= next_write_ &&
        (write_due || next_write_ >= log_.writes.size())) {
      const LogBlob& blob = log_.blobs[next_blob_++];
      LoadMemoryImage(*chips_[blob.chip], log_.chips[blob.chip].kind, blob);
      continue;
    }
    if (!write_due) return;
    const LogWrite& w = log_.writes[next_write_++];
    chips_[w.chip]->Write(w.port, w.reg, w.value);
  }
}

void Player::RenderChips(float* mix, size_t frames) {
  for (auto& chip : chips_) chip->Render(mix, frames);
}

void Player::PlayFrames(float* mix, size_t frames) {
  while (frames > 0 && !ended_) {
    ApplyDue();
    const uint64_t end = pass_origin_ + log_.FrameOf(log_.total_ticks);
    if (position_ >= end && next_write_ >= log_.writes.size()) {
      if (log_.loop_tick && !settings_.plays_once()) {
        // The pass ends: the next begins at the loop point, where it is due at once.
        pass_origin_ = end - log_.FrameOf(*log_.loop_tick);
        next_write_ = log_.loop_write;
        next_blob_ = static_cast<size_t>(
            std::lower_bound(log_.blobs.begin(), log_.blobs.end(), log_.loop_write,
                             [](const LogBlob& b, size_t w) { return b.before < w; }) -
            log_.blobs.begin());
        Looped();
        continue;
      }
      ended_ = true;
      tail_left_ = kTailFrames;
      SongEnded(kTailFrames);
      break;
    }
    uint64_t next = end;
    if (next_write_ < log_.writes.size()) {
      next = std::min(next, pass_origin_ + log_.FrameOf(log_.writes[next_write_].tick));
    }
    const auto n = static_cast<size_t>(std::min<uint64_t>(frames, next - position_));
    RenderChips(mix, n);
    mix += 2 * n;
    frames -= n;
    position_ += n;
  }
  if (frames > 0) RenderChips(mix, frames);  // after the end, the tail
}

void Player::RenderSpan(int16_t* out, size_t frames) {
  meter_scale_ = 1.0f;
  const float volume =
      kGainAt100Percent * log_.gain * static_cast<float>(settings_.volume_percent) / 100.0f;
  RenderInSteps(
      out, frames, kStepFrames, mix_, volume, 32767.0f,
      [&](float* song, size_t n) {
        PlayFrames(song, n);
        NoteKeyOns();
      },
      [&](float* song, size_t n) {
        if (tail_left_ == 0) return;
        RenderChips(song, n);
        TailRendered(n);
        tail_left_ -= std::min<uint64_t>(tail_left_, n);
        // Notes the log leaves held stop with its tail.
        if (tail_left_ == 0) Silence();
      });
}

void Player::NoteKeyOns() {
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const sound::ChipChannel c = chips_[tracks_[t].chip]->channel(tracks_[t].channel);
    if (marks_.Look(t, c.key_on ? ChipKey(c) : -1, muted(static_cast<int>(t)))) {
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
  ResetChips();
  ended_ = true;
  tail_left_ = 0;
  marks_.Silence();  // whatever a chip keeps after its reset
}

void Player::Unload() {
  log_ = {};
  chips_.clear();
  tracks_.clear();
  labels_.clear();
  marks_.Clear();
}

void Player::SettingsChanged(const PlayerSettings& before) {
  if (before.plays_once() == settings_.plays_once() || ended_ || !log_.loop_tick) return;
  for (auto& chip : chips_) SetSongLooping(*chip, Loops(), position_ - pass_origin_);
}

void Player::MuteChannel(int channel, bool muted) {
  if (channel >= static_cast<int>(tracks_.size())) return;
  const Track& t = tracks_[static_cast<size_t>(channel)];
  chips_[t.chip]->SetMuted(t.channel, muted);
  if (muted) marks_.Hide(static_cast<size_t>(channel));
}

void Player::ReadChannel(int channel, ChannelState& out) const {
  out = {};
  if (channel >= static_cast<int>(tracks_.size())) return;
  const Track& t = tracks_[static_cast<size_t>(channel)];
  // The row view's cell names the chip and its channel: "YM2608 FM1".
  const sound::Chip& chip = *chips_[t.chip];
  char cell[ChannelState::kCellChars + 1];
  const std::string_view name = chip.name(), channel_name = chip.channel_name(t.channel);
  std::snprintf(cell, sizeof cell, "%.*s %.*s", static_cast<int>(name.size()), name.data(),
                static_cast<int>(channel_name.size()), channel_name.data());
  const auto at = static_cast<size_t>(channel);
  ReadChipTrack(chip.channel(t.channel), cell, marks_.used(at), marks_.hidden(at), meter_scale_,
                out);
}

std::string_view Player::ChannelLabel(int channel) const {
  return static_cast<size_t>(channel) < labels_.size() ? labels_[channel] : std::string_view();
}

int Player::PassesBeforeFade(int loops) const {
  return std::max(1, loops * log_.loop_modifier / 16 - log_.loop_base);
}

void Player::Report(PlayerStatus& status) const {
  status.loaded = HasSong();
  status.loops = log_.loop_tick.has_value();
  status.position_frames = position_;
}

std::vector<InfoText> Player::InfoLines() const {
  const LogTags& t = log_.tags;
  std::vector<InfoText> lines = {{"Title  :", LogTags::Either(t.title, t.title_jp)},
                                 {"Game   :", LogTags::Either(t.game, t.game_jp)},
                                 {"System :", LogTags::Either(t.system, t.system_jp)},
                                 {"Author :", LogTags::Either(t.author, t.author_jp)}};
  std::string chips;
  for (const LogChip& c : log_.chips) chips += (chips.empty() ? "" : ", ") + ClockText(c);
  lines.push_back({"Chips  :", chips});
  return lines;
}

}  // namespace kavo::logs
