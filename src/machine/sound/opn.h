// The OPN family as machine devices: the YM2203 (OPN: three FM channels and the SSG) and the
// YM2608 (OPNA: six FM channels with the LFO and pan, the SSG, the rhythm section and ADPCM-B).
// Programs reach them as the sound boards present them: an address and a data port per bank
// (OPNA's second bank on A1), a status read with the busy flag and the timer A and B overflow
// flags, and the two timers counting at the chip's sample clock. The SSG part is a chip of its
// own, made by a factory with the clock of the AY-3-8910 that gives the same pitch.
#pragma once

#include "machine/sound/adpcm_b.h"
#include "machine/sound/chip.h"
#include "machine/sound/fm.h"
#include "machine/sound/opna_rhythm.h"
#include "machine/sound/resampler.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace kavo::sound {

// Makes the SSG part for a clock in Hz (the AY-3-8910 clock: tone = clock / (16 * period)).
using SsgFactory = std::function<std::unique_ptr<Chip>(double clock_hz)>;

class Opn : public Chip {
 public:
  enum class Model { kYm2203, kYm2608 };
  static constexpr uint8_t kStatusBusy = 0x80;
  static constexpr uint8_t kStatusTimerB = 0x02;
  static constexpr uint8_t kStatusTimerA = 0x01;
  // Master clocks the chip stays busy after a data write.
  static constexpr int kBusyClocks = 83;

  Opn(Model model, double clock_hz, SsgFactory ssg);

  // The device's ports.
  void WriteAddress(int port, uint8_t value);
  void WriteData(int port, uint8_t value);
  uint8_t ReadStatus(int port) const;
  uint8_t ReadData(int port);
  // Advances the timers and the busy flag by master clocks without rendering sound.
  void AdvanceClocks(uint64_t clocks);
  void AdvanceSeconds(double seconds);
  bool interrupt() const { return timer_flags_ != 0; }  // the IRQ line (flags of enabled timers)

  double clock_hz() const { return clock_hz_; }
  // The native sample rate: clock / (prescaler * 12), and / 24 on the YM2608.
  double sample_rate_hz() const { return clock_hz_ / clocks_per_sample_; }
  double FrequencyHz(uint16_t fnum, uint8_t block) const;
  Model model() const { return model_; }

  // Chip.
  std::string_view name() const override;
  void Reset() override;
  void Write(int port, uint8_t reg, uint8_t value) override;
  void Render(float* out, size_t frames) override;
  int channel_count() const override;
  ChipChannel channel(int index) const override;
  std::string_view channel_name(int index) const override;
  void SetMuted(int index, bool muted) override;
  void SetSides(int index, bool left, bool right) override;

 protected:
  AdpcmB& adpcm() { return adpcm_; }

 private:
  enum class Part { kFm, kSsg, kRhythm, kAdpcm, kNone };
  struct Slot {
    Part part;
    int index;
  };
  Slot Locate(int index) const;
  void SetPrescaler(int divider);
  void MakeSsg();
  void WriteTimerControl(uint8_t value);
  void TickSamples(uint64_t samples);
  void ProduceSample(float& left, float& right);
  // The YM2608's FM channels 4 to 6 sound only once register 29h enables them.
  bool FmChannelOn(int channel) const { return channel < 3 || six_channels_; }

  Model model_;
  double clock_hz_;
  SsgFactory ssg_factory_;
  std::unique_ptr<Chip> ssg_;
  std::array<uint8_t, 16> ssg_registers_{};
  int prescaler_ = 6;
  int clocks_per_sample_ = 72;
  FmEngine fm_;
  OpnaRhythm rhythm_;
  AdpcmB adpcm_;
  Resampler resampler_;
  std::array<uint8_t, 2> address_{};
  // Timers: A counts (1024 - NA) samples, B 16 * (256 - NB).
  uint16_t timer_a_value_ = 0;
  uint8_t timer_b_value_ = 0;
  uint8_t timer_control_ = 0;
  uint32_t timer_a_count_ = 0, timer_b_count_ = 0;
  uint8_t timer_flags_ = 0;
  uint64_t clock_residue_ = 0;
  int64_t busy_clocks_ = 0;
  // Register 29h bit 7 (SCH in the YM2608's application manual): 0 after a reset, the YM2203's
  // three FM channels; 1, all six.
  static constexpr uint8_t kModeRegister = 0x29, kSixChannels = 0x80, kKeyOnRegister = 0x28;
  bool six_channels_ = false;
  // Per channel: mute and a decaying peak of its own output.
  std::array<bool, 16> muted_{};
  static constexpr uint8_t kLeft = 1, kRight = 2, kBothSides = kLeft | kRight;
  std::array<uint8_t, 16> sides_ = MakeBothSides();
  static constexpr std::array<uint8_t, 16> MakeBothSides() {
    std::array<uint8_t, 16> sides{};
    sides.fill(kBothSides);
    return sides;
  }
  std::array<float, 8> peak_{};  // FM 1-6, rhythm, ADPCM
  float peak_decay_ = 0.9999f;
};

class Ym2203 final : public Opn {
 public:
  static constexpr double kDefaultClockHz = 3993600.0;
  explicit Ym2203(double clock_hz = kDefaultClockHz, SsgFactory ssg = {})
      : Opn(Model::kYm2203, clock_hz, std::move(ssg)) {}
};

class Ym2608 final : public Opn {
 public:
  static constexpr double kDefaultClockHz = 7987200.0;
  explicit Ym2608(double clock_hz = kDefaultClockHz, SsgFactory ssg = {})
      : Opn(Model::kYm2608, clock_hz, std::move(ssg)) {}
  // Fills the ADPCM-B sample memory directly, as a log's data block does.
  void WriteAdpcmMemory(size_t address, std::span<const uint8_t> bytes) {
    adpcm().WriteMemory(address, bytes);
  }
};

}  // namespace kavo::sound
