// The MIDI player: a song, the sequencer and the synthesizer, rendered in sub-blocks of at most
// 64 frames so that every event lands within its sub-block's first sample, and the state of the
// sixteen channels kept current for whoever displays it. All calls may come from any thread.
#pragma once

#include "driver/sequencer.h"
#include "driver/smf.h"
#include "driver/synth.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kavo::midi {

struct ChannelState {
  uint8_t program = 0;
  uint8_t bank_msb = 0;
  uint8_t bank_lsb = 0;
  uint8_t volume = 100;
  uint8_t expression = 127;
  uint8_t pan = 64;
  bool sustain = false;
  bool muted = false;
  bool used = false;                    // has had a channel message since the song started
  int16_t pitch_bend = 0;               // −8192 to 8191
  std::array<uint8_t, 128> velocity{};  // held keys (as sounding, transposed): 0 = not held
  std::bitset<128> releasing;           // sounding after release: sustain pedal or release phase
  float level = 0.0f;                   // output level, 0 to about 1, a peak that decays
};

enum class PlayState { kStopped, kPlaying };

struct PlayerStatus {
  PlayState state = PlayState::kStopped;
  bool paused = false;
  bool fading = false;
  bool fast_forward = false;
  bool loaded = false;
  int loop_count = 0;
  uint32_t tempo_us_per_quarter = 500'000;
  uint64_t position_frames = 0;
  uint32_t start_count = 0;  // songs started or restarted so far

  bool running() const { return state == PlayState::kPlaying && !paused; }
  int tempo_bpm() const {
    return tempo_us_per_quarter
               ? static_cast<int>((60'000'000ull + tempo_us_per_quarter / 2) / tempo_us_per_quarter)
               : 0;
  }
};

struct PlayerSettings {
  int volume_percent = 100;   // 0 to 200
  int reverb = 4;             // 0 (off) to 10
  int chorus = 2;             // 0 (off) to 10
  int loops_before_fade = 2;  // 0: loop for ever
  int transpose = 0;          // semitones, −12 to 12; the drum channel (10) is never moved
};

class Player : private EventSink {
 public:
  static constexpr int kRateHz = Sequencer::kRateHz;
  static constexpr uint32_t kFastForwardSpeed = 4;
  static constexpr double kAutoFadeSeconds = 6.0;
  // A song that ends without a fade has this long for its last notes to die away before it
  // counts as finished.
  static constexpr uint64_t kEndTailFrames = kRateHz;

  // Loads the first soundfont of the list that can be read; the player stays silent when none
  // can (has_soundfont() then says so, and soundfont_error() why the last one failed).
  explicit Player(const std::vector<std::string>& soundfonts);
  ~Player() override;

  // Parses and starts a file. On an error the music playing before goes on.
  SmfError Play(std::span<const uint8_t> file);
  void Stop();
  // Stops and forgets the song.
  void Eject();
  void Restart();
  void SetPaused(bool paused);
  void TogglePause();
  void FadeOut(double seconds);
  void SetFastForward(bool on);
  void ToggleFastForward();

  void SetMuted(int channel, bool muted);
  void ToggleMuted(int channel);
  void Solo(int channel);

  void SetSettings(const PlayerSettings& settings);
  PlayerSettings settings() const;
  bool LoadSoundfont(const std::string& path);
  bool has_soundfont() const;
  std::string soundfont() const;
  std::string soundfont_error() const;

  // Renders interleaved 16-bit stereo frames at 48 kHz; the music advances by as much.
  void Render(int16_t* out, size_t frames);

  PlayerStatus status() const;
  ChannelState channel(int channel) const;
  std::optional<SongInfo> song_info() const;
  // True once after the song has finished by itself: its end (and the tail after it) or the
  // end of a fade. Not after Stop, nor while it loops for ever.
  bool TakeFinished();
  // The highest note-on velocity of each channel since the last call (0: none), for meters.
  std::array<uint8_t, kMidiChannels> TakeNoteOnPeaks();

 private:
  void OnEvent(const Song& song, const Event& event) override;
  void OnLoop() override;
  // One sub-block of n frames into o: silence without the synthesizer, or its sound mixed.
  void RenderSilence(int16_t* o, size_t n, float fall_per_frame);
  void RenderSound(int16_t* o, size_t n, float fall_per_frame);
  void ResetChannels();
  void ReleaseHeldNotes(int channel);
  void ApplySettings();
  void Rewind();
  int Transposed(int channel, int key) const;

  mutable std::mutex mutex_;
  std::unique_ptr<Synth> synth_;
  std::string soundfont_;
  std::string soundfont_error_;
  Sequencer sequencer_;
  std::shared_ptr<const Song> song_;
  std::unique_ptr<Synth::Block> block_;
  std::array<ChannelState, kMidiChannels> channels_{};
  std::array<std::array<uint8_t, 128>, kMidiChannels> sounding_key_{};  // file key → played key + 1
  std::array<uint8_t, kMidiChannels> peaks_{};
  // Frames rendered since the output last had sound while no voice sounded.
  uint64_t quiet_frames_ = 0;
  // The keys sounding after release, asked of the synthesizer when first needed after a render
  // (the display asks once a frame; audio is rendered many times as often).
  mutable std::array<std::bitset<128>, kMidiChannels> releasing_{};
  mutable bool releasing_stale_ = true;
  std::vector<uint8_t> pending_sysex_;
  PlayerSettings settings_;
  PlayState state_ = PlayState::kStopped;
  bool paused_ = false;
  bool fast_forward_ = false;
  bool fading_ = false;
  uint32_t starts_ = 0;
  float fade_gain_ = 1.0f;
  float fade_step_ = 0.0f;    // gain lost per frame while fading
  uint64_t tail_frames_ = 0;  // left of the tail after the song's end
  bool finished_ = false;
};

}  // namespace kavo::midi
