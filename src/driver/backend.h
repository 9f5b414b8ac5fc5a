// The resident driver's format back ends: each plays one family of music files (MIDI, tracker
// modules) and reports the per-channel state that the module-service layer turns into KAVO's
// play display. The base class holds what every family does alike (mute and solo, pause, fast
// forward, the fade and the fade after loops, when a song has finished, note-on peaks, the
// settings' ranges) behind public, non-virtual controls; a family implements the protected
// hooks. Every control may be called from any thread (the audio device renders on its own):
// each takes the back end's one lock, and the hooks run with it held.
#pragma once

#include "driver/load_error.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace kavo {

// Channels a back end may report: the host's meter records hold 64.
inline constexpr int kMaxChannels = 64;

enum class Family { kMidi, kTracker };

// A text of at most N bytes kept in the record itself, so that copying a channel state never
// allocates; a longer text is cut.
template <size_t N>
class ShortText {
 public:
  ShortText& operator=(std::string_view text) {
    chars_.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), N), chars_.begin());
    return *this;
  }
  // NUL-terminated, N + 1 bytes.
  const char* data() const { return chars_.data(); }
  std::string_view view() const { return chars_.data(); }
  char operator[](size_t i) const { return chars_[i]; }
  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const ShortText& t) { return out << t.view(); }

 private:
  std::array<char, N + 1> chars_{};
};

// One channel as a back end reports it and as the heard-state history keeps it (copied for
// every channel every few milliseconds, so it holds no heap storage).
struct ChannelState {
  // Texts of a tracker channel, as long as a status line shows them.
  static constexpr size_t kNameChars = 16, kEffectChars = 3, kCellChars = 14;

  std::array<uint8_t, 128> velocity{};  // held keys (as sounding, transposed): 0 = not held
  std::bitset<128> releasing;           // sounding after release: pedal, release phase, fade
  float level = 0.0f;                   // output level, 0 to about 1, a peak that decays
  int16_t pitch_bend = 0;               // −8192 to 8191
  uint8_t program = 0;  // MIDI program; tracker: the instrument (1-based, 0 none yet)
  uint8_t bank_msb = 0;
  uint8_t bank_lsb = 0;
  uint8_t volume = 100;  // MIDI 0 to 127; tracker 0 to 64
  uint8_t expression = 127;
  uint8_t pan = 64;  // 0 full left, 64 centre, 127 full right
  bool sustain = false;
  bool muted = false;
  bool used = false;  // has had a note or a control since the song started
  // The highest note-on velocity since the state recorded before (the heard-state history
  // sets it; a back end leaves it 0 and reports peaks through TakeNoteOnPeaks).
  uint8_t note_on_peak = 0;
  // Tracker: the instrument's name (ASCII), the effect command of the row being played ("A0F",
  // or "..." for none), and the whole cell of that row ("C-5 01 v64 A0F").
  ShortText<kNameChars> instrument_name;
  ShortText<kEffectChars> effect;
  ShortText<kCellChars> cell;

  // The keys held: bit k set where velocity[k] is not 0.
  std::bitset<128> held() const;
};

enum class PlayState { kStopped, kPlaying };

struct PlayerStatus {
  PlayState state = PlayState::kStopped;
  bool paused = false;
  bool fading = false;
  bool fast_forward = false;
  bool loaded = false;
  int loop_count = 0;
  // The song has a loop point (MIDI loop marks, a module's jump backwards): it loops as the
  // fade setting says; a song without one plays once.
  bool loops = false;
  uint32_t tempo_us_per_quarter = 500'000;
  uint64_t position_frames = 0;
  uint32_t start_count = 0;  // songs started or restarted so far
  // Tracker: where the song is and how fast it goes.
  int order = 0;
  int pattern = 0;
  int row = 0;
  int speed = 0;  // ticks a row
  int tempo = 0;  // the module's own tempo (BPM); 0: take it from tempo_us_per_quarter
  // MIDI: the line of the song's lyrics being sung (SongInfo::lyrics), -1 before the first.
  int lyric_line = -1;

  bool running() const { return state == PlayState::kPlaying && !paused; }
  int tempo_bpm() const {
    if (tempo > 0) return tempo;
    return tempo_us_per_quarter
               ? static_cast<int>((60'000'000ull + tempo_us_per_quarter / 2) / tempo_us_per_quarter)
               : 0;
  }
};

struct PlayerSettings {
  // loops_before_fade: a song with a loop point plays once, loops for ever, or plays this many
  // passes and fades out over the next.
  static constexpr int kPlayOnce = -1;
  static constexpr int kLoopForEver = 0;
  static constexpr int kMaxLoopsBeforeFade = 99;

  int volume_percent = 100;  // 0 to 200
  int reverb = 4;            // 0 (off) to 10; MIDI only
  int chorus = 2;            // 0 (off) to 10; MIDI only
  int loops_before_fade = 2;
  int transpose = 0;  // semitones, −12 to 12; MIDI only; the drum channels never move
  // A console song's length where its file gives none, in seconds (one pass of the song).
  int song_seconds = 150;

  bool plays_once() const { return loops_before_fade == kPlayOnce; }
  // Whether the fade out begins once a looping song has made this many passes, `due` being
  // the passes the setting means for the song (loops_before_fade unless its file says otherwise).
  bool FadeDue(int loops, int due) const { return loops_before_fade > 0 && loops >= due; }
};

// One line of the module information screen: a label such as "Title  :" and its text.
struct InfoText {
  std::string label;
  std::string text;
};

class Backend {
 public:
  static constexpr int kRateHz = 48000;
  static constexpr uint32_t kFastForwardSpeed = 4;
  static constexpr double kAutoFadeSeconds = 6.0;

  virtual ~Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  Family family() const { return family_; }

  // Reads a file and starts its first song; on an error the music playing before goes on.
  LoadError Load(std::span<const uint8_t> file);
  // The songs of the file loaded: 1 unless its format holds more.
  int song_count() const;
  // Starts song index (0 to song_count() - 1) from its beginning; channels stay muted as they
  // were. kNoSuchSong when there is no such song (the music goes on).
  LoadError StartSong(int index);
  // The song started last.
  int song() const;
  // Back to the beginning of the song; channels stay muted as they were.
  void Restart();
  void Stop();
  // Stops and forgets the file.
  void Eject();
  void SetPaused(bool paused);
  void TogglePause();
  // A fade to silence over seconds; a fade under way goes on as it was.
  void FadeOut(double seconds);
  void SetFastForward(bool on);
  void ToggleFastForward();
  void SetMuted(int channel, bool muted);
  void ToggleMuted(int channel);
  // Every channel of the family muted but this one.
  void Solo(int channel);
  // Takes the settings, each brought within its range.
  void SetSettings(const PlayerSettings& settings);
  PlayerSettings settings() const;

  // Renders interleaved 16-bit stereo frames at 48 kHz; the music advances by as much.
  void Render(int16_t* out, size_t frames);

  PlayerStatus status() const;
  // True once after the song has finished by itself: its end (and the tail after it) or the
  // end of a fade. Not after Stop, nor while it loops for ever.
  bool TakeFinished();
  // Channels the back end reports (the song's channels, at most kMaxChannels).
  int channel_count() const;
  ChannelState channel(int channel) const;
  // The channel's label, drawn under its level meter and at the start of its status line: at
  // most kLabelChars printable ASCII characters ("FM1", "BD", "SQ2"); empty where the channel's
  // number is its label (MIDI channels, tracker channels).
  static constexpr size_t kLabelChars = 3;
  ShortText<kLabelChars> channel_label(int channel) const;
  // Channels 0 to out.size() - 1 at one moment, into out.
  void CopyChannels(std::span<ChannelState> out) const;
  // The highest note-on velocity (1 to 127) of each channel since the last call, 0 for none.
  std::array<uint8_t, kMaxChannels> TakeNoteOnPeaks();
  // The information lines of the song playing; the first is its title.
  std::vector<InfoText> Info() const;
  // Counts the changes of what the back end reports (its channels and status): moved on by each
  // control and by each render that is not at rest. The same count, the same report.
  uint64_t change_count() const { return changes_.load(std::memory_order_acquire); }

 protected:
  // The play state: playing or stopped, pause, fast forward, and the fade out with its gain.
  struct Transport {
    PlayState state = PlayState::kStopped;
    bool paused = false;
    bool fast_forward = false;
    bool fading = false;
    float fade_gain = 1.0f;
    float fade_step = 0.0f;  // gain lost per frame while fading

    // The gain of the next frame, the fade moved on by it.
    float NextGain() {
      const float gain = fade_gain;
      if (fading) fade_gain = std::max(0.0f, fade_gain - fade_step);
      return gain;
    }
    bool running() const { return state == PlayState::kPlaying && !paused; }
    // Song frames a frame of output advances by.
    uint32_t speed() const { return fast_forward ? kFastForwardSpeed : 1; }
  };

  // channels: the most a song of the family has, the channels that mute and solo reach.
  Backend(Family family, int channels) : family_(family), channel_limit_(channels) {}

  // The hooks. Open is called without the lock, every other with it held.

  // Reads the file (without the lock: parsing may take long while the audio device renders),
  // then takes lock and puts it in place of the file before. On an error, changes nothing and
  // returns without the lock.
  virtual LoadError Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) = 0;
  // A file is loaded.
  virtual bool HasSong() const = 0;
  virtual int SongCount() const { return 1; }
  // The family's own state back to the beginning of song index: channels, position. On an
  // error the music stops.
  virtual LoadError Rewind(int index) = 0;
  // Renders frames while not paused (playing, or stopped with whatever still sounds), calling
  // Looped, SongEnded, TailRendered and EndFadeIfSilent as the song goes.
  virtual void RenderSpan(int16_t* out, size_t frames) = 0;
  // Frames pass in pause: the level meters fall.
  virtual void MetersFall(size_t frames) = 0;
  // Asked while stopped with no tail and no fade: nothing sounds and the meters are down, so a
  // render would be silence and change nothing reported (the render then fills zeros alone).
  virtual bool AtRest() const { return false; }
  // Everything sounding stops at once; no key is held.
  virtual void Silence() = 0;
  // Forgets the file (after Silence).
  virtual void Unload() = 0;
  // A channel (below the family's channels) is muted or sounds again.
  virtual void MuteChannel(int channel, bool muted) = 0;
  // Fast forward went on or off.
  virtual void SpeedChanged() {}
  // The settings changed from before to settings_.
  virtual void SettingsChanged(const PlayerSettings& before) { (void)before; }
  virtual int Channels() const = 0;
  // A channel below the family's channels as it sounds now; its mute the base fills in.
  virtual void ReadChannel(int channel, ChannelState& out) const = 0;
  // The label of a channel below Channels() for the song loaded (see channel_label); it stays
  // the same while the song plays.
  virtual std::string_view ChannelLabel(int channel) const {
    (void)channel;
    return {};
  }
  // The passes before the fade that a setting of `loops` (1 or more) means for the song loaded:
  // as many, unless its file asks for more or fewer.
  virtual int PassesBeforeFade(int loops) const { return loops; }
  // The family's part of the status: loaded, loops, tempo, position.
  virtual void Report(PlayerStatus& status) const = 0;
  virtual std::vector<InfoText> InfoLines() const = 0;

  // For the family's render, with the lock held.

  // A pass ended and play goes on from the loop point: counted, and the fade out begins when
  // the settings say it is due.
  void Looped();
  // The song has reached its end: it stops, and has finished once tail_frames more frames have
  // been rendered (for its last notes to die away).
  void SongEnded(uint64_t tail_frames);
  // Frames rendered while the song was not playing: its tail goes by.
  void TailRendered(uint64_t frames);
  // A fade that has reached silence ends the music (Silence), which has finished; true once,
  // when it does.
  bool EndFadeIfSilent();
  // A level meter's peak after a fall by `fall`: zero below −80 dB, far under the meter's lowest
  // step, so that a meter falling in silence comes to rest.
  static float Fallen(float level, float fall) {
    const float fallen = level * fall;
    return fallen < 1e-4f ? 0.0f : fallen;
  }
  void NoteOnPeak(int channel, uint8_t velocity) {
    peaks_[channel] = std::max(peaks_[channel], velocity);
  }
  void ForgetPeaks() { peaks_.fill(0); }
  // n output frames into out from n x speed song frames (stereo, full scale `unit`): each the
  // mean of the song frames it stands for (fast forward), at the transport's gain (its fade
  // moved on while playing) times volume.
  template <typename Sample>
  void MixDown(const Sample* song, size_t n, uint32_t speed, bool playing, float volume, float unit,
               int16_t* out) {
    for (size_t i = 0; i < n; ++i) {
      float left = 0.0f, right = 0.0f;
      for (uint32_t s = 0; s < speed; ++s) {
        left += static_cast<float>(song[2 * (i * speed + s)]);
        right += static_cast<float>(song[2 * (i * speed + s) + 1]);
      }
      const float gain =
          (playing ? transport_.NextGain() : transport_.fade_gain) * volume * unit / speed;
      out[2 * i] = static_cast<int16_t>(std::lround(std::clamp(left * gain, -32767.0f, 32767.0f)));
      out[2 * i + 1] =
          static_cast<int16_t>(std::lround(std::clamp(right * gain, -32767.0f, 32767.0f)));
    }
  }
  // A render in steps of at most `step` frames for a family that plays into a buffer of its own
  // samples: while playing, play(samples, song frames) for n x speed song frames a step, else
  // tail(samples, n) for the frames after the song's end; each step mixed down into out (see
  // MixDown), until a fade reaches silence (the rest is silence).
  template <typename Sample, typename Play, typename Tail>
  void RenderInSteps(int16_t* out, size_t frames, size_t step, std::vector<Sample>& samples,
                     float volume, float unit, Play&& play, Tail&& tail) {
    while (frames > 0) {
      const size_t n = std::min(frames, step);
      const bool playing = transport_.state == PlayState::kPlaying;
      const uint32_t speed = playing ? transport_.speed() : 1;
      samples.assign(n * speed * 2, Sample{});
      if (playing) {
        play(samples.data(), n * speed);
      } else {
        tail(samples.data(), n);
      }
      MixDown(samples.data(), n, speed, playing, volume, unit, out);
      out += 2 * n;
      frames -= n;
      if (EndFadeIfSilent()) {
        std::fill(out, out + 2 * frames, int16_t{0});
        return;
      }
    }
  }
  bool muted(int channel) const { return muted_[channel]; }
  // What the back end reports may have changed; with the lock held, after the change.
  void Changed() { changes_.fetch_add(1, std::memory_order_release); }

  mutable std::mutex mutex_;
  Transport transport_;
  PlayerSettings settings_;  // within their ranges

 private:
  LoadError StartLocked(int index);
  void StopLocked();
  void FadeOutLocked(double seconds);
  void SetMutedLocked(int channel, bool muted);
  void SetFastForwardLocked(bool on);

  const Family family_;
  const int channel_limit_;  // channels that mute and solo reach
  std::bitset<kMaxChannels> muted_;
  std::array<uint8_t, kMaxChannels> peaks_{};
  int song_ = 0;
  int loop_count_ = 0;
  uint32_t starts_ = 0;
  uint64_t tail_frames_ = 0;  // left of the tail after the song's end
  bool finished_ = false;
  std::atomic<uint64_t> changes_ = 0;
};

}  // namespace kavo
