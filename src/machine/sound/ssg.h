// The programmable sound generator of the AY-3-8910 family: the AY-3-8910 itself, the YM2149 and
// the SSG inside the YM2203 (OPN) and YM2608 (OPNA). Three square tone channels, one noise
// generator, a mixer, per-channel amplitude or the shared envelope generator, registers 00h-0Fh.
//
// Clocks: every variant is constructed with its effective SSG clock, from which
//   tone f = clock / (16 * TP), noise shift rate = clock / (16 * NP),
//   one envelope ramp = 256 * EP / clock (AY: 16 steps of 16 * EP clocks; YM2149 and the OPN's
//   SSG: 32 steps of 8 * EP clocks).
// The AY-3-8910 takes its clock pin as is. The YM2149 divides its master clock by 2 when its SEL
// pin is low: pass the clock after that divider. The OPN/OPNA feeds its SSG master / 4 under the
// default prescaler (register 2Dh) and master / 2 after 2Eh (2Fh: master / 1); the FM core passes
// that clock and calls SetClock when the prescaler changes.
#pragma once

#include "machine/sound/chip.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kavo::sound {

enum class SsgVariant {
  kAy38910,  // 16 amplitude levels, 16-step envelope
  kYm2149,   // 32 levels, 32-step envelope; a fixed amplitude N sounds at level 2N + 1
  kOpn,      // the YM2203/YM2608 SSG: as the YM2149
};

// The channels' labels: "SSG1".."SSG3" inside an OPN, "PSG1".."PSG3" for a chip of its own.
enum class SsgLabels { kSsg, kPsg };

class Ssg : public Chip {
 public:
  static constexpr int kChannels = 3;
  static constexpr int kRegisters = 16;
  static constexpr uint8_t kLeft = 1, kRight = 2, kBothSides = kLeft | kRight;

  // Labels default to kSsg for kOpn and kPsg otherwise.
  Ssg(double clock_hz, SsgVariant variant);
  Ssg(double clock_hz, SsgVariant variant, SsgLabels labels);

  std::string_view name() const override;
  void Reset() override;
  // The port is ignored (the chip has one register bank); registers above 0Fh are ignored.
  void Write(int port, uint8_t reg, uint8_t value) override;
  void Render(float* out, size_t frames) override;
  int channel_count() const override { return kChannels; }
  ChipChannel channel(int index) const override;
  std::string_view channel_name(int index) const override;
  void SetMuted(int index, bool muted) override;
  void SetSides(int index, bool left, bool right) override;

  // A register as the chip returns it: the bits the register holds, unused high bits 0.
  // Registers above 0Fh read 0xFF (the chip does not drive the bus).
  uint8_t Read(uint8_t reg) const;
  // The effective SSG clock; the counters keep their state across a change.
  void SetClock(double clock_hz);
  double clock_hz() const { return clock_hz_; }
  // The envelope generator's current level, 0 to envelope_max() (15 on the AY, 31 otherwise).
  int envelope_level() const;
  int envelope_max() const { return envelope_max_; }

 private:
  struct State {
    std::array<uint8_t, kRegisters> regs{};
    std::array<uint32_t, kChannels> tone_count{};
    std::array<bool, kChannels> tone_high{};
    uint32_t noise_count = 0;
    uint32_t lfsr = 1;  // 17 bits; never 0
    uint32_t envelope_count = 0;
    int envelope_step = 0;  // 0..envelope_max_ within the current ramp
    bool envelope_attack = false;
    bool envelope_holding = false;
    double tick_phase = 0.0;  // the part of the current clock / 8 tick already rendered
  };

  void Tick();
  void RestartEnvelope();
  uint32_t TonePeriod(int index) const;
  int ChannelLevelIndex(int index) const;  // into the level table; 0 is silence
  void UpdateOutputs();
  template <int kPaths>
  void RenderPaths(float* out, size_t frames);
  // The channels not muted (with two paths, those that reach one of these sides), summed.
  template <int kPaths>
  float Mixed(uint8_t sides) const;
  void PushSubsample(int path, float in);
  float Filtered(int path) const;
  float BlockDc(int path, float in, float pole);

  SsgVariant variant_;
  SsgLabels labels_;
  double clock_hz_ = 0.0;
  double ticks_per_substep_ = 0.0;  // chip ticks (clock / 8) per sub-sample
  int envelope_max_ = 15;
  std::array<float, 32> level_table_{};
  State state_;
  std::array<float, kChannels> output_{};  // each channel's present value, 0..kChannelGain
  std::array<float, kChannels> peak_{};
  std::array<bool, kChannels> muted_{};
  // Each channel's sides (bit 0 left, bit 1 right). While they differ between channels, the
  // left and right mixes go through filters of their own (paths 0 and 1); otherwise path 0
  // carries the one mix to the sides they share.
  std::array<uint8_t, kChannels> sides_{kBothSides, kBothSides, kBothSides};
  bool split_ = false;

  // Anti-aliasing: the output is integrated exactly against a triangle kernel into sub-samples
  // at 4 x 48 kHz (a response falling as 1/f^2, so the square waves' high harmonics hardly fold
  // back), then low-passed at 20 kHz and decimated; finally the DC that the unipolar output
  // carries is blocked, as the coupling capacitor after the chip does.
  static constexpr int kOversample = 4;
  static constexpr int kTaps = 192;  // a multiple of 8
  std::array<float, kTaps> fir_{};
  std::array<std::array<float, 2 * kTaps>, 2> history_{};
  int history_pos_ = 0;
  std::array<float, 2> rising_{};  // the triangle's rising half over the last sub-sample
  std::array<float, 2> dc_in_{};
  std::array<float, 2> dc_out_{};
};

// The SSG part of an OPN/OPNA core (registers 00h-0Fh), fed its effective clock.
std::unique_ptr<Chip> MakeSsg(double clock_hz);

}  // namespace kavo::sound
