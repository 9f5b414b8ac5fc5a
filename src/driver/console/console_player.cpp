#include "driver/console/console_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <gme/gme.h>

namespace kavo::console {
namespace {

// libgme's consoles at full scale are louder than the other families play: 5.5 dB down at 100 %
// puts the demo NSF among the MIDI, tracker and log demo songs (within 2 dB RMS, as a test
// holds).
constexpr float kGainAt100Percent = 0.53f;
// Per pause frame, as the other families' meters fall (about 1/e in 0.1 s).
constexpr float kMeterFall = 0.9998f;
// A voice's RMS to its meter: a square at full volume alone reads about 0.6.
constexpr float kLevelScale = 4.0f;
// A voice's peak to its note's velocity, in sixteen steps as the chips' volumes are (so that
// the ripple of a tone's edges changes nothing): a square at full volume alone is about 100.
constexpr float kVelocityScale = 2.4f;
constexpr int kVelocitySteps = 16;

// Rounded half away from zero, as lround (which costs more than the rest of the mix), and
// clamped after the conversion: without a branch, so that a loop of them becomes vector code. A
// mix at its gain is within a few times full scale, far inside the conversion's range.
int16_t ToSample(float v) {
  const float scaled = v * 32767.0f;
  return static_cast<int16_t>(
      std::clamp(static_cast<int32_t>(scaled + std::copysign(0.5f, scaled)), -32767, 32767));
}

// Samples times one gain, in blocks of a fixed count that the compiler turns into vector code.
void Scale(const int16_t* in, size_t samples, float gain, int16_t* out) {
  constexpr size_t kBlock = 32;
  size_t i = 0;
  for (; i + kBlock <= samples; i += kBlock) {
    std::array<int16_t, kBlock> block;
    for (size_t k = 0; k < kBlock; ++k) block[k] = ToSample(static_cast<float>(in[i + k]) * gain);
    std::copy(block.begin(), block.end(), out + i);
  }
  for (; i < samples; ++i) out[i] = ToSample(static_cast<float>(in[i]) * gain);
}

uint64_t FramesOf(double seconds) {
  return static_cast<uint64_t>(seconds * Backend::kRateHz + 0.5);
}

// Starts a song with libgme's own end left to the player: no fade at the file's length, and no
// skip over a silent start (which would put the voices' emulators out of step); silence
// detection, where asked for, from then on.
bool StartEmu(Music_Emu* emu, int song, bool detect_silence) {
  gme_set_autoload_playback_limit(emu, 0);
  gme_ignore_silence(emu, 1);
  if (gme_start_track(emu, song)) return false;
  gme_ignore_silence(emu, detect_silence ? 0 : 1);
  return true;
}

std::string TimeText(uint64_t frames) {
  const uint64_t seconds = (frames + Backend::kRateHz / 2) / Backend::kRateHz;
  char text[24];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

}  // namespace

Player::Player() : Backend(Family::kTracker, kMaxChannels) {}

Player::~Player() = default;

LoadError Player::Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) {
  Emu mixed = OpenEmu(file, kRateHz);
  if (!mixed || !SurvivesPlaying(file) || !StartEmu(mixed.get(), 0, true)) {
    return LoadError::kBrokenModule;
  }
  std::vector<SongTags> songs = SongTagsIn(mixed.get(), file);
  const int voice_rate_hz = VoiceRateHz(mixed.get());
  std::vector<Voice> voices(
      static_cast<size_t>(std::clamp(gme_voice_count(mixed.get()), 0, kMaxVoices)));
  for (size_t v = 0; v < voices.size(); ++v) {
    Voice& voice = voices[v];
    const char* name = gme_voice_name(mixed.get(), static_cast<int>(v));
    voice.name = name ? name : "";
    voice.label = VoiceLabel(voice.name);
    voice.unpitched = IsUnpitchedVoice(voice.name);
    voice.emu = OpenEmu(file, voice_rate_hz);
    if (!voice.emu) return LoadError::kBrokenModule;
    voice.pitch = VoicePitch(voice_rate_hz);
  }
  lock.lock();
  voice_rate_hz_ = voice_rate_hz;
  songs_ = std::move(songs);
  mixed_ = std::move(mixed);
  voices_ = std::move(voices);
  return LoadError::kNone;
}

uint64_t Player::PassFrames() const {
  const int ms = songs_[static_cast<size_t>(song_)].length_ms;
  return ms > 0 ? FramesOf(ms / 1000.0) : FramesOf(settings_.song_seconds);
}

LoadError Player::Rewind(int index) {
  song_ = index;
  if (!StartEmu(mixed_.get(), index, true)) return LoadError::kBrokenModule;
  int mask = 0;
  for (size_t v = 0; v < voices_.size(); ++v) {
    if (muted(static_cast<int>(v))) mask |= 1 << static_cast<int>(v);
  }
  gme_mute_voices(mixed_.get(), mask);
  for (size_t v = 0; v < voices_.size(); ++v) {
    Voice& voice = voices_[v];
    if (!StartEmu(voice.emu.get(), index, false)) return LoadError::kBrokenModule;
    gme_mute_voices(voice.emu.get(), ~(1 << static_cast<int>(v)));
    voice.sound.clear();
    voice.sound_at = 0;
    voice.pitch.Reset();
    voice.key = -1;
    voice.level = 0.0f;
    voice.used = false;
    voice.hidden = muted(static_cast<int>(v));
  }
  position_ = voice_frames_ = 0;
  passes_ = 0;
  ended_ = false;
  tail_frames_ = tail_left_ = 0;
  meter_scale_ = 1.0f;
  return LoadError::kNone;
}

void Player::RenderVoices() {
  const uint64_t due = position_ * static_cast<uint64_t>(voice_rate_hz_) / kRateHz;
  if (due <= voice_frames_) return;
  const auto frames = static_cast<size_t>(due - voice_frames_);
  for (Voice& voice : voices_) voice.pitch.Feed(TakeSound(voice, frames));
  voice_frames_ = due;
}

std::span<const int16_t> Player::TakeSound(Voice& voice, size_t frames) {
  std::vector<int16_t>& sound = voice.sound;
  const size_t left = sound.size() / 2 - voice.sound_at;
  if (left < frames) {
    sound.erase(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(2 * voice.sound_at));
    voice.sound_at = 0;
    const size_t more = std::max(frames - left, kVoiceAheadFrames);
    sound.resize(2 * (left + more));
    int16_t* fresh = sound.data() + 2 * left;
    if (gme_play(voice.emu.get(), static_cast<int>(2 * more), fresh)) {
      std::fill_n(fresh, 2 * more, int16_t{0});
    }
  }
  const std::span<const int16_t> taken(sound.data() + 2 * voice.sound_at, 2 * frames);
  voice.sound_at += frames;
  return taken;
}

void Player::NoteVoices() {
  for (size_t v = 0; v < voices_.size(); ++v) {
    Voice& voice = voices_[v];
    const float rms = voice.pitch.rms();
    const bool sounding = rms >= VoicePitch::kSilentRms;
    const int key = !sounding         ? -1
                    : voice.unpitched ? kUnpitchedKey
                                      : VoicePitch::KeyOf(voice.pitch.frequency_hz());
    voice.level = sounding ? std::min(1.0f, rms * kLevelScale) : 0.0f;
    if (key >= 0 && key != voice.key) {
      voice.used = true;
      const long step =
          std::clamp(std::lround(voice.pitch.peak() * kVelocityScale * kVelocitySteps), 1l,
                     long{kVelocitySteps});
      voice.velocity = static_cast<uint8_t>(step * 128 / kVelocitySteps - 1);
      if (!muted(static_cast<int>(v))) {
        voice.hidden = false;
        NoteOnPeak(static_cast<int>(v), voice.velocity);
      }
    }
    voice.key = key;
  }
}

void Player::PlayFrames(size_t at, size_t frames) {
  while (frames > 0 && !ended_) {
    const uint64_t pass_end = PassFrames() * static_cast<uint64_t>(passes_ + 1);
    if (position_ >= pass_end) {
      if (settings_.plays_once()) {
        ended_ = true;
        tail_frames_ = tail_left_ = FramesOf(kEndFadeSeconds);
        SongEnded(tail_frames_);
        break;
      }
      ++passes_;
      Looped();
      continue;
    }
    const auto n = static_cast<size_t>(std::min<uint64_t>(frames, pass_end - position_));
    if (gme_play(mixed_.get(), static_cast<int>(2 * n), mix_.data() + 2 * at)) {
      std::fill_n(mix_.begin() + static_cast<std::ptrdiff_t>(2 * at), 2 * n, int16_t{0});
    }
    position_ += n;
    at += n;
    frames -= n;
    if (gme_track_ended(mixed_.get())) {
      // Silence detected: the song has stopped by itself.
      ended_ = true;
      SongEnded(0);
    }
  }
  std::fill_n(mix_.begin() + static_cast<std::ptrdiff_t>(2 * at), 2 * frames, int16_t{0});
}

void Player::RenderSpan(int16_t* out, size_t frames) {
  meter_scale_ = 1.0f;
  const float volume =
      kGainAt100Percent * static_cast<float>(settings_.volume_percent) / 100.0f / 32768.0f;
  while (frames > 0) {
    const size_t n = std::min(frames, kStepFrames);
    const bool playing = transport_.state == PlayState::kPlaying;
    const uint32_t speed = playing ? transport_.speed() : 1;
    mix_.assign(n * speed * 2, 0);
    float tail_gain = 1.0f;  // played once: the fade after the length
    bool tailing = false;
    if (playing) {
      PlayFrames(0, n * speed);
      RenderVoices();
      NoteVoices();
    } else if (tail_left_ > 0) {
      const auto t = static_cast<size_t>(std::min<uint64_t>(tail_left_, n));
      if (gme_play(mixed_.get(), static_cast<int>(2 * t), mix_.data())) {
        std::fill(mix_.begin(), mix_.end(), int16_t{0});
      }
      tail_gain = static_cast<float>(tail_left_) / static_cast<float>(tail_frames_);
      tailing = true;
      tail_left_ -= t;
      TailRendered(n);
      if (tail_left_ == 0) Silence();
    }
    if (speed == 1 && !tailing && !transport_.fading) {
      // One gain for the whole step.
      Scale(mix_.data(), 2 * n, transport_.fade_gain * volume, out);
    } else {
      const float fall = tail_frames_ ? 1.0f / static_cast<float>(tail_frames_) : 0.0f;
      for (size_t i = 0; i < n; ++i) {
        // Fast forward: the mean of the song frames this output frame stands for.
        float left = 0.0f, right = 0.0f;
        for (uint32_t s = 0; s < speed; ++s) {
          left += mix_[2 * (i * speed + s)];
          right += mix_[2 * (i * speed + s) + 1];
        }
        float gain = (playing ? transport_.NextGain() : transport_.fade_gain) * volume / speed;
        if (tailing) {
          gain *= std::max(0.0f, tail_gain - fall * static_cast<float>(i));
        }
        out[2 * i] = ToSample(left * gain);
        out[2 * i + 1] = ToSample(right * gain);
      }
    }
    out += 2 * n;
    frames -= n;
    if (EndFadeIfSilent()) {
      std::fill(out, out + 2 * frames, int16_t{0});
      return;
    }
  }
}

// Stopped after the tail, a render mixes silence and only sets the meters' scale back.
bool Player::AtRest() const { return tail_left_ == 0 && meter_scale_ == 1.0f; }

void Player::MetersFall(size_t frames) {
  meter_scale_ *= std::pow(kMeterFall, static_cast<float>(frames));
}

void Player::Silence() {
  ended_ = true;
  tail_left_ = 0;
  for (Voice& voice : voices_) {
    voice.key = -1;
    voice.level = 0.0f;
    voice.hidden = true;
  }
}

void Player::Unload() {
  mixed_.reset();
  voices_.clear();
  songs_.clear();
}

void Player::MuteChannel(int channel, bool muted) {
  if (channel >= static_cast<int>(voices_.size())) return;
  gme_mute_voice(mixed_.get(), channel, muted);
  if (muted) voices_[static_cast<size_t>(channel)].hidden = true;
}

void Player::ReadChannel(int channel, ChannelState& out) const {
  out = {};
  if (channel >= static_cast<int>(voices_.size())) return;
  const Voice& voice = voices_[static_cast<size_t>(channel)];
  out.used = voice.used;
  out.program = static_cast<uint8_t>(channel + 1);  // the status line's instrument number
  out.instrument_name = voice.name;
  out.effect = "...";
  out.cell = voice.name;
  if (muted(channel)) return;
  out.level = voice.level * meter_scale_;
  // The status line's volume, on the tracker scale of 0 to 64: the note's velocity.
  out.volume = 0;
  if (!voice.hidden && voice.key >= 0) {
    out.velocity[static_cast<size_t>(voice.key)] = voice.velocity;
    out.volume = static_cast<uint8_t>((voice.velocity + 1) / 2);
  }
}

std::string_view Player::ChannelLabel(int channel) const {
  return voices_[static_cast<size_t>(channel)].label;
}

void Player::Report(PlayerStatus& status) const {
  status.loaded = HasSong();
  status.loops = true;
  status.position_frames = position_;
}

std::vector<InfoText> Player::InfoLines() const {
  if (songs_.empty()) return {{"Title  :", ""}};
  const SongTags& t = songs_[static_cast<size_t>(song_)];
  std::string length = TimeText(PassFrames());
  if (t.length_ms <= 0) length += " (the length setting)";
  return {{"Title  :", t.song.empty() ? t.game : t.song},
          {"Game   :", t.game},
          {"System :", t.system},
          {"Author :", t.author},
          {"Copy.  :", t.copyright},
          {"Length :", length}};
}

}  // namespace kavo::console
