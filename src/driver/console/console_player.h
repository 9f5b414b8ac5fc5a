// The console back end: plays a song of a console music file through libgme, and shows each of
// libgme's voices as a track. libgme reports nothing per voice, so each voice is also rendered
// alone in an emulator of its own (every other voice muted) beside the mixed one, at a lower
// rate: its level is that sound's RMS and its key the pitch found in it (VoicePitch).
//
// A console song has no end of its own: its length (the file's, or the length setting) counts
// as one pass, after which it goes on as from a loop point; a song that falls silent ends by
// libgme's silence detection.
#pragma once

#include "driver/backend.h"
#include "driver/console/gme_file.h"
#include "driver/console/voice_pitch.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kavo::console {

class Player : public Backend {
 public:
  // Frames rendered between two looks at the voices (5.3 ms).
  static constexpr size_t kStepFrames = 256;
  // libgme's emulators have at most 8 voices (NSF with its extra chips, 14): bits of a mute mask.
  static constexpr int kMaxVoices = 30;
  // Voice frames rendered at once, ahead of the steps that take them: libgme's cost of a call
  // is much of the cost of a step's few frames.
  static constexpr size_t kVoiceAheadFrames = 1024;
  // Where a voice without pitch (noise, samples) shows its note.
  static constexpr int kUnpitchedKey = 60;
  // Played once, a song fades over this long after its length.
  static constexpr double kEndFadeSeconds = 3.0;

  Player();
  ~Player() override;

 protected:
  LoadError Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) override;
  bool HasSong() const override { return mixed_ != nullptr; }
  int SongCount() const override { return static_cast<int>(songs_.size()); }
  LoadError Rewind(int index) override;
  void RenderSpan(int16_t* out, size_t frames) override;
  void MetersFall(size_t frames) override;
  bool AtRest() const override;
  void Silence() override;
  void Unload() override;
  void MuteChannel(int channel, bool muted) override;
  int Channels() const override { return static_cast<int>(voices_.size()); }
  void ReadChannel(int channel, ChannelState& out) const override;
  std::string_view ChannelLabel(int channel) const override;
  void Report(PlayerStatus& status) const override;
  std::vector<InfoText> InfoLines() const override;

 private:
  struct Voice {
    std::string name;   // libgme's
    std::string label;  // VoiceLabel
    bool unpitched = false;
    Emu emu;                     // this voice alone, at voice_rate_hz_ (VoiceRateHz)
    std::vector<int16_t> sound;  // rendered ahead, stereo
    size_t sound_at = 0;         // the frames before are taken
    VoicePitch pitch{kRateHz};   // at voice_rate_hz_ once opened
    int key = -1;                // the key lit, -1 for none
    uint8_t velocity = 0;
    float level = 0.0f;
    bool used = false;
    // Muted since its last note: no key until its next (as the other families' muted
    // channels), though it may still sound alone.
    bool hidden = false;
  };
  uint64_t PassFrames() const;
  // Song frames from the mixed emulator into mix_ (from frame at), and each voice to match.
  void PlayFrames(size_t at, size_t frames);
  void RenderVoices();
  // The voice's next frames, rendered ahead when those are not enough.
  std::span<const int16_t> TakeSound(Voice& voice, size_t frames);
  void NoteVoices();

  std::vector<SongTags> songs_;
  Emu mixed_;
  std::vector<Voice> voices_;
  int song_ = 0;
  uint64_t position_ = 0;  // song frames since the start
  int voice_rate_hz_ = 0;
  uint64_t voice_frames_ = 0;  // per-voice frames taken since the start
  int passes_ = 0;             // lengths played
  bool ended_ = false;
  uint64_t tail_frames_ = 0, tail_left_ = 0;  // played once: the fade after the length
  float meter_scale_ = 1.0f;
  std::vector<int16_t> mix_;
};

}  // namespace kavo::console
