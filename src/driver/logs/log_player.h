// The register log back end: plays a VGM or S98 log by writing its registers, at their frames,
// to a chip of the machine for each chip the log names (made through chip_registry.h), and mixes
// the chips' 48 kHz output. Each chip channel is a track, numbered over the chips in the log's
// order; its keys, level, pan and instrument come from the chip's registers (sound::Chip).
#pragma once

#include "driver/backend.h"
#include "driver/chip_track.h"
#include "driver/logs/register_log.h"
#include "machine/sound/chip.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::logs {

class Player : public Backend {
 public:
  // Makes the chip for a chip of the log; null where KAVO cannot (the log is refused).
  using ChipMaker = std::function<std::unique_ptr<sound::Chip>(const LogChip&)>;
  // The frames a log's last notes are given to die away after its end.
  static constexpr uint64_t kTailFrames = kRateHz / 2;
  // Frames rendered between two looks at the chips' channels (5.3 ms).
  static constexpr size_t kStepFrames = 256;
  static constexpr int kUnpitchedKey = kUnpitchedChipKey;

  Player();
  explicit Player(ChipMaker make);
  ~Player() override;

 protected:
  // kBrokenModule when the log is damaged or names a chip that cannot be made.
  LoadError Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) override;
  bool HasSong() const override { return !chips_.empty(); }
  LoadError Rewind(int index) override;
  void RenderSpan(int16_t* out, size_t frames) override;
  void MetersFall(size_t frames) override;
  bool AtRest() const override;
  void Silence() override;
  void Unload() override;
  void MuteChannel(int channel, bool muted) override;
  void SettingsChanged(const PlayerSettings& before) override;
  int Channels() const override { return static_cast<int>(tracks_.size()); }
  void ReadChannel(int channel, ChannelState& out) const override;
  std::string_view ChannelLabel(int channel) const override;
  int PassesBeforeFade(int loops) const override;
  void Report(PlayerStatus& status) const override;
  std::vector<InfoText> InfoLines() const override;

 private:
  struct Track {
    int chip;
    int channel;
  };
  void ResetChips();
  // The log goes on from its loop point after its end (it has one, and is not played once).
  bool Loops() const { return log_.loop_tick && !settings_.plays_once(); }
  // Plays song frames into mix (adding), applying the writes due; stops at the log's end.
  void PlayFrames(float* mix, size_t frames);
  void RenderChips(float* mix, size_t frames);
  void ApplyDue();
  void NoteKeyOns();

  ChipMaker make_;
  RegisterLog log_;
  std::vector<std::unique_ptr<sound::Chip>> chips_;  // one per log_.chips
  std::vector<Track> tracks_;
  std::vector<std::string> labels_;  // each track's, from its chip's channel name
  ChipTrackMarks marks_;
  size_t next_write_ = 0;
  size_t next_blob_ = 0;
  uint64_t position_ = 0;     // song frames since the start
  uint64_t pass_origin_ = 0;  // the frame that tick 0 of the pass being played falls on
  bool ended_ = false;        // the log's end has been played
  uint64_t tail_left_ = 0;    // frames of the tail after the end still to render
  float meter_scale_ = 1.0f;  // the meters' fall in pause
  std::vector<float> mix_;
};

}  // namespace kavo::logs
