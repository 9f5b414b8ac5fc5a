// The chips of a log that libgme renders: the YM2612 and the SN76489. libgme plays a whole VGM,
// not single writes, so each chip is given the song at load (GiveSong) and libgme follows the same
// command stream as the log player, frame for frame; the writes the player makes to the chip
// feed a register decoder of its own for the display (libgme shows no per-voice state).
// libgme 0.6.3 has no YM2413 ("YM2413 FM sound isn't supported"): a log naming it is refused.
#pragma once

#include "driver/logs/register_log.h"
#include "machine/sound/chip.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct Music_Emu;

namespace kavo::logs {

class GmeChip : public sound::Chip {
 public:
  ~GmeChip() override;
  // Opens this chip's part of the log in libgme: for a YM2612 (the first of a pair) the file
  // itself, so that what the reader does not keep, the DAC stream, plays too; for the others a
  // VGM made of its writes alone. False when libgme refuses it.
  bool GiveSong(const RegisterLog& log, int chip, std::span<const uint8_t> vgm);
  // Whether libgme plays the log's loop on by itself after the log's end (yes by default), from
  // the next Reset; or at once from song frame `at` (a frame of the file's own time, within its
  // first pass).
  void SetLooping(bool looping, std::optional<uint64_t> at = std::nullopt);
  void Reset() override;
  void Render(float* out, size_t frames) override;
  void SetMuted(int index, bool muted) override;
  // libgme mixes the chip's voices: a side is the whole chip's, reached while any voice reaches
  // it.
  void SetSides(int index, bool left, bool right) override;
  std::string_view name() const override { return name_; }
  int channel_count() const override { return static_cast<int>(channel_names_.size()); }
  std::string_view channel_name(int index) const override;

 protected:
  // Each channel is libgme's voice of the same index.
  GmeChip(const LogChip& chip, std::string_view name,
          std::span<const std::string_view> channel_names)
      : chip_(chip), name_(name), channel_names_(channel_names) {}
  virtual void ResetRegisters() = 0;
  // Advances the display's own level estimates.
  virtual void Advance(size_t) {}
  // The voices of libgme's song that are another chip's, kept muted.
  virtual int ForeignVoices() const { return 0; }
  // libgme 0.6.3's SN76489 keeps part of a voice's sound once any voice has been muted and
  // unmuted while playing: such a chip mutes by playing its song again, muted from the start.
  virtual bool ReplaysOnMute() const { return false; }

  LogChip chip_;

 private:
  bool Start();
  void ApplyMutes();
  std::string_view name_;
  std::span<const std::string_view> channel_names_;
  std::vector<uint8_t> song_;  // the VGM libgme plays while the log loops
  std::vector<uint8_t> once_;  // the same without its loop, for a log played once
  bool looping_ = true;
  Music_Emu* emu_ = nullptr;
  std::vector<bool> muted_;
  std::vector<uint8_t> sides_;  // by voice: bit 0 left, bit 1 right
  std::vector<int16_t> buffer_;
};

class Ym2612Chip : public GmeChip {
 public:
  static constexpr int kChannels = 7;  // FM1 to FM6, DAC
  explicit Ym2612Chip(const LogChip& chip);
  void Write(int port, uint8_t reg, uint8_t value) override;
  sound::ChipChannel channel(int index) const override;
  // A channel's registers as the display reads them.
  struct Fm {
    std::array<uint8_t, 4> tl{0x7F, 0x7F, 0x7F, 0x7F};  // by slot (operators 1, 3, 2, 4)
    std::array<uint8_t, 4> rr{};
    uint16_t fnum = 0;
    uint8_t block = 0, pending_high = 0;
    uint8_t algorithm = 0, feedback = 0, pan_bits = 0xC0;
    bool key_on = false;
    float level = 0.0f;  // while releasing, the estimate of the carriers' fall
  };

 private:
  void ResetRegisters() override;
  void Advance(size_t frames) override;
  int ForeignVoices() const override { return 1 << 7; }  // "PSG": the SN76489's own chip plays it
  static int CarrierTl(const Fm& fm);
  std::array<Fm, 6> fm_{};
  bool dac_on_ = false;
};

class Sn76489Chip : public GmeChip {
 public:
  static constexpr int kChannels = 4;  // PSG1 to PSG3, NOISE
  explicit Sn76489Chip(const LogChip& chip);
  void Write(int port, uint8_t reg, uint8_t value) override;
  sound::ChipChannel channel(int index) const override;

 private:
  void ResetRegisters() override;
  bool ReplaysOnMute() const override { return true; }
  std::array<uint16_t, 3> period_{};
  std::array<uint8_t, kChannels> attenuation_{15, 15, 15, 15};
  uint8_t noise_ = 0;
  uint8_t stereo_ = 0xFF;  // Game Gear: bits 7-4 left, 3-0 right, by channel
  int latched_ = 0;
  bool latched_volume_ = false;
};

// The VGM of one chip's writes alone, as the first chip of its kind (the second of a dual pair
// given to a libgme of its own).
std::vector<uint8_t> VgmOfChip(const RegisterLog& log, int chip);

}  // namespace kavo::logs
