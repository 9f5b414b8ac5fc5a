// The MIDI back end: a song, the sequencer and the synthesizer, rendered in sub-blocks of at
// most 64 frames so that every event lands within its sub-block's first sample, and the state of
// the 32 channels (two ports of sixteen) kept current for whoever displays it. All calls may
// come from any thread.
#pragma once

#include "driver/backend.h"
#include "driver/backend_abilities.h"
#include "driver/midi/sequencer.h"
#include "driver/midi/smf.h"
#include "driver/midi/synth.h"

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

using kavo::ChannelState;
using kavo::PlayerSettings;
using kavo::PlayerStatus;
using kavo::PlayState;

class Player : public Backend, public SoundfontUser, public LyricSource, private EventSink {
 public:
  static_assert(kRateHz == Sequencer::kRateHz);
  // A song that ends without a fade has this long for its last notes to die away before it
  // counts as finished.
  static constexpr uint64_t kEndTailFrames = kRateHz;

  // Takes the first soundfont of the list that is one by its header, and loads it when the
  // first song starts (a General MIDI soundfont can take seconds to load, and a run that
  // plays only tracker music never needs one); when it cannot be loaded then, the next of the
  // list that can. The player stays silent when none can (has_soundfont() then says so, and
  // soundfont_error() why the last one failed).
  explicit Player(const std::vector<std::string>& soundfonts);
  ~Player() override;

  bool LoadSoundfont(const std::string& path) override;
  // A soundfont is loaded or taken to load; the soundfont's name is its path.
  bool has_soundfont() const override;
  std::string soundfont() const override;
  std::string soundfont_error() const override;

  std::optional<SongInfo> song_info() const;
  // Line n of the lyrics of the song playing (SongInfo::lyrics); empty when there is none.
  std::string lyric(int line) const override;
  bool has_lyrics() const override;

 protected:
  LoadError Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) override;
  bool HasSong() const override { return song_ != nullptr; }
  LoadError Rewind(int index) override;
  void RenderSpan(int16_t* out, size_t frames) override;
  void MetersFall(size_t frames) override;
  bool AtRest() const override;
  void Silence() override;
  void Unload() override;
  void MuteChannel(int channel, bool muted) override;
  void SettingsChanged(const PlayerSettings& before) override;
  int Channels() const override { return kMidiChannels; }
  void ReadChannel(int channel, ChannelState& out) const override;
  void Report(PlayerStatus& status) const override;
  std::vector<InfoText> InfoLines() const override;

 private:
  void OnEvent(const Song& song, const Event& event) override;
  void OnLoop() override;
  // One sub-block of n frames into o: silence without the synthesizer, or its sound mixed.
  void RenderSilence(int16_t* o, size_t n, float fall_per_frame);
  void RenderSound(int16_t* o, size_t n, float fall_per_frame);
  void ResetChannels();
  void ReleaseHeldNotes(int channel);
  void ApplySettings();
  // Loads the soundfont taken if none is loaded yet, or the next of the list that loads; when
  // none does, there is no soundfont (soundfont_error() says why the last failed).
  void LoadTakenSoundfont();
  int Transposed(int channel, int key) const;
  // With the lock held: the lyric line being sung at the sequencer's position, -1 for none.
  int LyricLineLocked() const;

  std::unique_ptr<Synth> synth_;
  std::vector<std::string> soundfonts_;  // the list, from the one taken on
  std::string soundfont_;                // the one taken or loaded; empty: none
  std::string soundfont_error_;
  Sequencer sequencer_;
  std::shared_ptr<const Song> song_;
  std::unique_ptr<Synth::Block> block_;
  std::array<ChannelState, kMidiChannels> channels_{};
  std::array<std::array<uint8_t, 128>, kMidiChannels> sounding_key_{};  // file key → played key + 1
  // Frames rendered since the output last had sound while no voice sounded.
  uint64_t quiet_frames_ = 0;
  // The keys sounding after release, asked of the synthesizer when first needed after a render
  // (the display asks once a frame; audio is rendered many times as often).
  mutable std::array<std::bitset<128>, kMidiChannels> releasing_{};
  mutable bool releasing_stale_ = true;
  std::vector<uint8_t> pending_sysex_;
};

}  // namespace kavo::midi
