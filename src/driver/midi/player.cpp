#include "driver/midi/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavo::midi {
namespace {

// Channel 10 of either port is the drum channel.
bool IsDrumChannel(int channel) { return channel % 16 == 9; }
// The output gain at 100 per cent: General MIDI songs then play at about the loudness of
// tracker modules at libopenmpt's own level.
constexpr float kGainAt100Percent = 0.62f;
// The meters read a channel's output as at this gain, where one loud channel reaches about 1.
constexpr float kMeterGainAt100Percent = 0.35f;
// Output level meters: a peak that falls by 1/e in a quarter of a second.
constexpr float kLevelFallSeconds = 0.25f;
// With no voice sounding, output that has stayed at zero this long means the effects' tails
// have died away: from then on silence is written without running the synthesizer.
constexpr uint64_t kQuietFrames = Player::kRateHz / 4;

bool IsSystemReset(std::span<const uint8_t> body) {
  // GM system on (7E xx 09 01), GS reset (41 xx 42 12 40 00 7F), XG system on (43 1x 4C 00 00 7E).
  if (body.size() >= 4 && body[0] == 0x7E && body[2] == 0x09 && body[3] == 0x01) return true;
  if (body.size() >= 7 && body[0] == 0x41 && body[2] == 0x42 && body[3] == 0x12 &&
      body[4] == 0x40 && body[5] == 0x00 && body[6] == 0x7F) {
    return true;
  }
  return body.size() >= 6 && body[0] == 0x43 && (body[1] & 0xF0) == 0x10 && body[2] == 0x4C &&
         body[3] == 0 && body[4] == 0 && body[5] == 0x7E;
}

int16_t ToSample(float v) {
  const float scaled = v * 32767.0f;
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

Player::Player(const std::vector<std::string>& soundfonts)
    : Backend(Family::kMidi, kMidiChannels),
      synth_(std::make_unique<Synth>(kRateHz)),
      block_(std::make_unique<Synth::Block>()) {
  for (size_t i = 0; i < soundfonts.size(); ++i) {
    soundfont_error_ = Synth::FileProblem(soundfonts[i]);
    if (soundfont_error_.empty()) {
      soundfonts_.assign(soundfonts.begin() + static_cast<std::ptrdiff_t>(i), soundfonts.end());
      soundfont_ = soundfonts[i];
      break;
    }
  }
  ApplySettings();
}

void Player::LoadTakenSoundfont() {
  if (synth_->has_soundfont()) return;
  soundfont_.clear();
  for (const std::string& path : soundfonts_) {
    if (synth_->LoadSoundfont(path)) {
      soundfont_ = path;
      soundfont_error_.clear();
      break;
    }
    soundfont_error_ = synth_->load_error();
  }
  soundfonts_.clear();
}

Player::~Player() = default;

LoadError Player::Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) {
  SmfResult parsed = ParseSmf(file);
  if (!parsed.song) return parsed.error;
  auto song = std::make_shared<const Song>(std::move(*parsed.song));
  lock.lock();
  LoadTakenSoundfont();
  song_ = std::move(song);
  return LoadError::kNone;
}

LoadError Player::Rewind(int) {
  sequencer_.Start(song_);
  synth_->SystemReset();
  ApplySettings();
  ResetChannels();
  sequencer_.Rewind();
  pending_sysex_.clear();
  return LoadError::kNone;
}

void Player::Silence() {
  for (int ch = 0; ch < kMidiChannels; ++ch) {
    synth_->AllSoundsOff(ch);
    channels_[ch].velocity.fill(0);
    sounding_key_[ch].fill(0);
  }
}

void Player::Unload() {
  sequencer_.Stop();
  song_.reset();
}

void Player::MuteChannel(int channel, bool muted) {
  if (!muted) return;
  // Silence at once and forget the held keys: no note can be left hanging.
  synth_->AllSoundsOff(channel);
  channels_[channel].velocity.fill(0);
  sounding_key_[channel].fill(0);
}

void Player::SettingsChanged(const PlayerSettings& before) {
  if (settings_.transpose != before.transpose) {
    // Keys already sounding were played at the old transposition: release them first.
    for (int ch = 0; ch < kMidiChannels; ++ch) {
      if (!IsDrumChannel(ch)) ReleaseHeldNotes(ch);
    }
  }
  sequencer_.SetLoopEnabled(!settings_.plays_once());
  ApplySettings();
}

bool Player::LoadSoundfont(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!synth_->LoadSoundfont(path)) return false;
  soundfont_ = path;
  soundfonts_.clear();
  // Programs are looked up again in the new soundfont.
  for (int ch = 0; ch < kMidiChannels; ++ch) {
    const ChannelState& c = channels_[ch];
    synth_->ControlChange(ch, 0, c.bank_msb);
    synth_->ControlChange(ch, 32, c.bank_lsb);
    synth_->ProgramChange(ch, c.program);
  }
  Changed();
  return true;
}

bool Player::has_soundfont() const {
  std::lock_guard lock(mutex_);
  return !soundfont_.empty();
}

std::string Player::soundfont() const {
  std::lock_guard lock(mutex_);
  return soundfont_;
}

std::string Player::soundfont_error() const {
  std::lock_guard lock(mutex_);
  return soundfont_error_;
}

void Player::ApplySettings() {
  synth_->SetGain(kGainAt100Percent * static_cast<float>(settings_.volume_percent) / 100.0f);
  synth_->SetReverb(settings_.reverb / 10.0);
  synth_->SetChorus(settings_.chorus / 10.0);
}

void Player::ResetChannels() {
  for (int ch = 0; ch < kMidiChannels; ++ch) {
    channels_[ch] = ChannelState{};
    sounding_key_[ch].fill(0);
  }
  ForgetPeaks();
}

void Player::ReleaseHeldNotes(int ch) {
  for (int key = 0; key < 128; ++key) {
    if (const uint8_t played = sounding_key_[ch][key]) {
      synth_->NoteOff(ch, played - 1);
      sounding_key_[ch][key] = 0;
    }
  }
  channels_[ch].velocity.fill(0);
}

int Player::Transposed(int channel, int key) const {
  return IsDrumChannel(channel) ? key : key + settings_.transpose;
}

void Player::OnEvent(const Song& song, const Event& e) {
  if (e.status == 0xF0 || e.status == 0xF7) {
    const auto body = song.Payload(e);
    if (e.status == 0xF0)
      pending_sysex_.assign(body.begin(), body.end());
    else if (!pending_sysex_.empty())
      pending_sysex_.insert(pending_sysex_.end(), body.begin(), body.end());
    else
      return;  // an escaped byte sequence: nothing a synthesizer takes
    if (!pending_sysex_.empty() && pending_sysex_.back() == 0xF7) {
      pending_sysex_.pop_back();
      synth_->Sysex(pending_sysex_);
      if (IsSystemReset(pending_sysex_)) ResetChannels();
      pending_sysex_.clear();
    }
    return;
  }
  if (e.status >= 0xF0) return;
  const int ch = (e.status & 0x0F) + 16 * e.port;
  ChannelState& c = channels_[ch];
  c.used = true;
  switch (e.status & 0xF0) {
    case 0x90:
      if (e.data2 > 0) {
        if (muted(ch)) return;
        const int key = Transposed(ch, e.data1);
        if (key < 0 || key > 127) return;
        if (const uint8_t old = sounding_key_[ch][e.data1]) synth_->NoteOff(ch, old - 1);
        sounding_key_[ch][e.data1] = static_cast<uint8_t>(key + 1);
        c.velocity[key] = e.data2;
        NoteOnPeak(ch, e.data2);
        synth_->NoteOn(ch, key, e.data2);
        return;
      }
      [[fallthrough]];
    case 0x80:
      if (const uint8_t played = sounding_key_[ch][e.data1]) {
        synth_->NoteOff(ch, played - 1);
        c.velocity[played - 1] = 0;
        sounding_key_[ch][e.data1] = 0;
      }
      return;
    case 0xA0:
      if (const uint8_t played = sounding_key_[ch][e.data1]) {
        synth_->KeyPressure(ch, played - 1, e.data2);
      }
      return;
    case 0xB0:
      switch (e.data1) {
        case 0:
          c.bank_msb = e.data2;
          break;
        case 32:
          c.bank_lsb = e.data2;
          break;
        case 7:
          c.volume = e.data2;
          break;
        case 10:
          c.pan = e.data2;
          break;
        case 11:
          c.expression = e.data2;
          break;
        case 64:
          c.sustain = e.data2 >= 64;
          break;
        case 121:
          c.expression = 127;
          c.sustain = false;
          c.pitch_bend = 0;
          break;
        case 120:
        case 123:
          c.velocity.fill(0);
          sounding_key_[ch].fill(0);
          break;
        default:
          break;
      }
      synth_->ControlChange(ch, e.data1, e.data2);
      return;
    case 0xC0:
      c.program = e.data1;
      synth_->ProgramChange(ch, e.data1);
      return;
    case 0xD0:
      synth_->ChannelPressure(ch, e.data1);
      return;
    case 0xE0: {
      const int value = e.data1 | (e.data2 << 7);
      c.pitch_bend = static_cast<int16_t>(value - 8192);
      synth_->PitchBend(ch, value);
      return;
    }
    default:
      return;
  }
}

void Player::OnLoop() {
  for (int ch = 0; ch < kMidiChannels; ++ch) ReleaseHeldNotes(ch);
  Looped();
}

void Player::MetersFall(size_t frames) {
  // A pause holds the synthesizer where it is: notes resume as they were.
  const float fall_per_frame = std::exp(-1.0f / (kLevelFallSeconds * kRateHz));
  const float fall = std::pow(fall_per_frame, static_cast<float>(frames));
  for (ChannelState& c : channels_) c.level = Fallen(c.level, fall);
}

bool Player::AtRest() const {
  // A render would take the silent path and leave the meters at zero.
  return quiet_frames_ >= kQuietFrames && synth_->ActiveVoices() == 0 &&
         std::all_of(channels_.begin(), channels_.end(),
                     [](const ChannelState& c) { return c.level == 0.0f; });
}

void Player::RenderSpan(int16_t* out, size_t frames) {
  const float fall_per_frame = std::exp(-1.0f / (kLevelFallSeconds * kRateHz));
  const uint32_t speed = transport_.speed();
  size_t done = 0;
  while (done < frames) {
    const bool playing = transport_.state == PlayState::kPlaying;
    if (playing) sequencer_.DispatchDue(*this);
    // Silence needs no sub-blocks of the synthesizer's size.
    const bool quiet = quiet_frames_ >= kQuietFrames && synth_->ActiveVoices() == 0;
    size_t n = quiet ? frames - done : std::min<size_t>(frames - done, Synth::kMaxBlockFrames);
    if (playing && sequencer_.active()) {
      const uint64_t next = sequencer_.FramesToNext(speed);
      if (next > 0) n = std::min<size_t>(n, next);
    }
    int16_t* o = out + done * 2;
    if (quiet) {
      RenderSilence(o, n, fall_per_frame);
    } else {
      RenderSound(o, n, fall_per_frame);
    }
    if (playing) {
      sequencer_.Advance(n, speed);
      if (sequencer_.ended()) SongEnded(kEndTailFrames);
    } else {
      TailRendered(n);
    }
    EndFadeIfSilent();
    done += n;
  }
  releasing_stale_ = true;
}

void Player::RenderSilence(int16_t* o, size_t n, float fall_per_frame) {
  std::fill(o, o + n * 2, int16_t{0});
  const float fall = std::pow(fall_per_frame, static_cast<float>(n));
  for (ChannelState& c : channels_) c.level = Fallen(c.level, fall);
  if (transport_.fading) {
    transport_.fade_gain =
        std::max(0.0f, transport_.fade_gain - transport_.fade_step * static_cast<float>(n));
  }
  quiet_frames_ += n;
}

void Player::RenderSound(int16_t* o, size_t n, float fall_per_frame) {
  Synth::Block& b = *block_;
  synth_->Process(static_cast<int>(n), b);
  const float fall = std::pow(fall_per_frame, static_cast<float>(n));
  constexpr float kMeterScale = kMeterGainAt100Percent / kGainAt100Percent;
  std::array<float, Synth::kMaxBlockFrames> left{};
  std::array<float, Synth::kMaxBlockFrames> right{};
  for (int ch = 0; ch < kMidiChannels; ++ch) {
    ChannelState& c = channels_[ch];
    float peak = 0.0f;
    if (!muted(ch)) {
      const auto& l = b.dry[2 * ch];
      const auto& r = b.dry[2 * ch + 1];
      for (size_t i = 0; i < n; ++i) {
        left[i] += l[i];
        right[i] += r[i];
        peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
      }
    }
    c.level = std::max(peak * kMeterScale * transport_.fade_gain, Fallen(c.level, fall));
  }
  bool silent = true;
  for (size_t i = 0; i < n; ++i) {
    const float l = left[i] + b.fx[0][i] + b.fx[2][i];
    const float r = right[i] + b.fx[1][i] + b.fx[3][i];
    const float gain = transport_.NextGain();
    o[2 * i] = ToSample(l * gain);
    o[2 * i + 1] = ToSample(r * gain);
    silent = silent && o[2 * i] == 0 && o[2 * i + 1] == 0;
  }
  quiet_frames_ = silent && synth_->ActiveVoices() == 0 ? quiet_frames_ + n : 0;
}

void Player::Report(PlayerStatus& s) const {
  s.loaded = song_ != nullptr;
  s.loops = song_ && sequencer_.loops();
  s.tempo_us_per_quarter = sequencer_.tempo_us_per_quarter();
  s.position_frames = sequencer_.position_frames();
  s.lyric_line = LyricLineLocked();
}

void Player::ReadChannel(int channel, ChannelState& out) const {
  if (releasing_stale_) {
    synth_->ReleasingKeys(releasing_);
    releasing_stale_ = false;
  }
  out = channels_[channel];
  out.releasing = releasing_[channel];
}

std::optional<SongInfo> Player::song_info() const {
  std::lock_guard lock(mutex_);
  if (!song_) return std::nullopt;
  return song_->info;
}

}  // namespace kavo::midi

namespace kavo::midi {

std::vector<InfoText> Player::InfoLines() const {
  if (!song_) return {{"Title  :", ""}};
  const SongInfo* info = &song_->info;
  std::vector<InfoText> lines = {{"Title  :", info->title}, {"Copy   :", info->copyright}};
  char timing[48];
  if (info->division & 0x8000) {
    const int fps = -static_cast<int8_t>(info->division >> 8);
    std::snprintf(timing, sizeof timing, "%d fps x %d ticks", fps, info->division & 0xFF);
  } else {
    std::snprintf(timing, sizeof timing, "%d ticks/quarter", info->division);
  }
  const uint64_t seconds = info->length_us / 1'000'000;
  char text[160];
  std::snprintf(text, sizeof text, "SMF format %d, %d track%s, %s, %u:%02u%s%s", info->format,
                info->tracks, info->tracks == 1 ? "" : "s", timing,
                static_cast<unsigned>(std::min<uint64_t>(seconds / 60, 999)),
                static_cast<unsigned>(seconds % 60), info->riff ? ", RMID" : "",
                info->truncated ? ", damaged" : "");
  lines.push_back({"Format :", text});
  for (const std::string& t : info->texts) lines.push_back({"Text   :", t});
  return lines;
}

}  // namespace kavo::midi

namespace kavo::midi {

int Player::LyricLineLocked() const {
  if (!song_ || song_->lyric_times_us.empty()) return -1;
  // A line is due from the frame its first syllable's event would be, as the sequencer counts.
  const uint64_t pos = sequencer_.position_frames();
  const auto& times = song_->lyric_times_us;
  const auto due = std::upper_bound(times.begin(), times.end(), pos,
                                    [](uint64_t p, uint64_t us) { return p < UsToFrames(us); });
  return static_cast<int>(due - times.begin()) - 1;
}

std::string Player::lyric(int line) const {
  std::lock_guard lock(mutex_);
  if (!song_ || line < 0 || static_cast<size_t>(line) >= song_->info.lyrics.size()) return {};
  return song_->info.lyrics[static_cast<size_t>(line)];
}

bool Player::has_lyrics() const {
  std::lock_guard lock(mutex_);
  return song_ && !song_->info.lyrics.empty();
}

}  // namespace kavo::midi
