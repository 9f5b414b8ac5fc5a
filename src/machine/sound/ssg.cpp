#include "machine/sound/ssg.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace kavo::sound {
namespace {

// Registers (the AY-3-8910 data sheet's R0-R15).
constexpr uint8_t kToneFine = 0x00;      // 00h/02h/04h: channel A/B/C period, low 8 bits
constexpr uint8_t kNoisePeriod = 0x06;   // 5 bits
constexpr uint8_t kMixer = 0x07;         // bits 0-2 tone off, bits 3-5 noise off (active low)
constexpr uint8_t kAmplitude = 0x08;     // 08h-0Ah: bits 0-3 level, bit 4 envelope mode
constexpr uint8_t kEnvelopeFine = 0x0B;  // 0Bh/0Ch: 16-bit period
constexpr uint8_t kEnvelopeShape = 0x0D;

constexpr uint8_t kEnvelopeMode = 0x10;
// Register 0Dh.
constexpr uint8_t kContinue = 0x08;
constexpr uint8_t kAttack = 0x04;
constexpr uint8_t kAlternate = 0x02;
constexpr uint8_t kHold = 0x01;

// The bits each register holds (the rest read back as 0).
constexpr std::array<uint8_t, Ssg::kRegisters> kRegisterMask = {
    0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

// A channel at full level; three of them sum to 1.0 before the DC is blocked.
constexpr float kChannelGain = 1.0f / 3.0f;
// The meters' decaying peak: a time constant of 100 ms.
constexpr float kPeakTimeConstantS = 0.1f;
// The DC blocker's corner, well below the lowest tone (clock / 65520, about 27 Hz on an AY).
constexpr float kDcCornerHz = 5.0f;

constexpr std::array<std::string_view, Ssg::kChannels> kSsgNames = {"SSG1", "SSG2", "SSG3"};
constexpr std::array<std::string_view, Ssg::kChannels> kPsgNames = {"PSG1", "PSG2", "PSG3"};

}  // namespace

Ssg::Ssg(double clock_hz, SsgVariant variant)
    : Ssg(clock_hz, variant, variant == SsgVariant::kOpn ? SsgLabels::kSsg : SsgLabels::kPsg) {}

Ssg::Ssg(double clock_hz, SsgVariant variant, SsgLabels labels)
    : variant_(variant), labels_(labels) {
  // The AY's DAC: 16 levels 3 dB apart (its data sheet's table: 1.0, 0.707, 0.5, ... 0.0078, 0).
  // The YM2149's: 32 levels 1.5 dB apart, level 0 silent.
  envelope_max_ = variant == SsgVariant::kAy38910 ? 15 : 31;
  const double step_db = variant == SsgVariant::kAy38910 ? 3.0 : 1.5;
  for (int i = 1; i <= envelope_max_; ++i) {
    level_table_[i] = static_cast<float>(std::pow(10.0, -step_db * (envelope_max_ - i) / 20.0));
  }
  // A windowed-sinc (Blackman) low-pass at 20 kHz for the sub-samples.
  const double cutoff = 20000.0 / (kOversample * kOutputRate);
  double sum = 0.0;
  // kTaps - 1 taps, symmetric about the middle one; the last tap stays 0.
  constexpr int kLength = kTaps - 1;
  std::array<double, kLength> taps{};
  for (int n = 0; n < kLength; ++n) {
    const double x = n - (kLength - 1) / 2.0;
    const double sinc =
        x == 0.0 ? 2.0 * cutoff
                 : std::sin(2.0 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
    const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (kLength - 1)) +
                     0.08 * std::cos(4.0 * std::numbers::pi * n / (kLength - 1));
    taps[n] = sinc * w;
    sum += taps[n];
  }
  for (int n = 0; n < kLength; ++n) fir_[n] = static_cast<float>(taps[n] / sum);
  SetClock(clock_hz);
  Reset();
}

std::string_view Ssg::name() const {
  switch (variant_) {
    case SsgVariant::kAy38910:
      return "AY-3-8910";
    case SsgVariant::kYm2149:
      return "YM2149";
    case SsgVariant::kOpn:
      return "SSG";
  }
  return "SSG";
}

void Ssg::Reset() {
  state_ = {};
  state_.regs[kMixer] = 0xFF;  // everything off, as after the chip's reset
  output_ = {};
  peak_ = {};
  history_ = {};
  history_pos_ = 0;
  rising_ = dc_in_ = dc_out_ = {};
}

void Ssg::SetClock(double clock_hz) {
  assert(clock_hz > 0.0);
  clock_hz_ = clock_hz;
  ticks_per_substep_ = clock_hz / 8.0 / (kOversample * kOutputRate);
}

void Ssg::Write(int /*port*/, uint8_t reg, uint8_t value) {
  if (reg >= kRegisters) return;
  state_.regs[reg] = value & kRegisterMask[reg];
  if (reg == kEnvelopeShape) RestartEnvelope();
  UpdateOutputs();
}

uint8_t Ssg::Read(uint8_t reg) const { return reg < kRegisters ? state_.regs[reg] : 0xFF; }

void Ssg::RestartEnvelope() {
  state_.envelope_count = 0;
  state_.envelope_step = 0;
  state_.envelope_attack = (state_.regs[kEnvelopeShape] & kAttack) != 0;
  state_.envelope_holding = false;
}

int Ssg::envelope_level() const {
  return state_.envelope_attack ? state_.envelope_step : envelope_max_ - state_.envelope_step;
}

uint32_t Ssg::TonePeriod(int index) const {
  const uint32_t period = state_.regs[kToneFine + 2 * index] |
                          (static_cast<uint32_t>(state_.regs[kToneFine + 2 * index + 1]) << 8);
  return std::max<uint32_t>(period, 1);  // period 0 counts as 1
}

int Ssg::ChannelLevelIndex(int index) const {
  const uint8_t amplitude = state_.regs[kAmplitude + index];
  if (amplitude & kEnvelopeMode) return envelope_level();
  const int fixed = amplitude & 0x0F;
  if (variant_ == SsgVariant::kAy38910 || fixed == 0) return fixed;
  return 2 * fixed + 1;
}

void Ssg::UpdateOutputs() {
  const uint8_t mixer = state_.regs[kMixer];
  const bool noise = (state_.lfsr & 1) != 0;
  for (int i = 0; i < kChannels; ++i) {
    // The channel's gate is open while each of its enabled sources is high; a source that is
    // off holds its input high, so with both off the channel outputs its level steadily.
    const bool tone_gate = state_.tone_high[i] || (mixer & (1 << i));
    const bool noise_gate = noise || (mixer & (8 << i));
    output_[i] = tone_gate && noise_gate ? level_table_[ChannelLevelIndex(i)] * kChannelGain : 0.0f;
  }
}

// One tick of the chip's counters at clock / 8: a tone half-period is TP ticks, a noise shift
// 2 * NP ticks, an envelope step 2 * EP ticks on the AY (16 steps) or EP ticks (32 steps).
void Ssg::Tick() {
  for (int i = 0; i < kChannels; ++i) {
    if (++state_.tone_count[i] >= TonePeriod(i)) {
      state_.tone_count[i] = 0;
      state_.tone_high[i] = !state_.tone_high[i];
    }
  }
  const uint32_t noise_period = std::max<uint32_t>(state_.regs[kNoisePeriod], 1);
  if (++state_.noise_count >= 2 * noise_period) {
    state_.noise_count = 0;
    // The 17-bit shift register: bits 0 and 3 are XORed into bit 16; bit 0 is the output.
    const uint32_t feedback = (state_.lfsr ^ (state_.lfsr >> 3)) & 1;
    state_.lfsr = (state_.lfsr >> 1) | (feedback << 16);
  }
  if (!state_.envelope_holding) {
    const uint32_t period = std::max<uint32_t>(
        state_.regs[kEnvelopeFine] | (static_cast<uint32_t>(state_.regs[kEnvelopeFine + 1]) << 8),
        1);
    const uint32_t step_ticks = variant_ == SsgVariant::kAy38910 ? 2 * period : period;
    if (++state_.envelope_count >= step_ticks) {
      state_.envelope_count = 0;
      if (state_.envelope_step < envelope_max_) {
        ++state_.envelope_step;
      } else {
        // The end of a ramp. Without CONT the level falls to 0 and stays; with HOLD it stays
        // at the ramp's last level, or at the opposite end with ALT; otherwise the next ramp
        // starts, in the other direction with ALT.
        const uint8_t shape = state_.regs[kEnvelopeShape];
        if (!(shape & kContinue)) {
          state_.envelope_attack = false;
          state_.envelope_holding = true;
        } else {
          if (shape & kAlternate) state_.envelope_attack = !state_.envelope_attack;
          if (shape & kHold) {
            state_.envelope_holding = true;
          } else {
            state_.envelope_step = 0;
          }
        }
      }
    }
  }
  UpdateOutputs();
}

void Ssg::PushSubsample(int path, float in) {
  history_[path][history_pos_] = in;
  history_[path][history_pos_ + kTaps] = in;
}

float Ssg::Filtered(int path) const {
  // history_[path][history_pos_ .. + kTaps) is the last kTaps sub-samples, oldest first.
  // Eight partial sums: independent chains the compiler can keep in one vector register.
  std::array<float, 8> partial{};
  const float* h = &history_[path][history_pos_];
  for (int n = 0; n < kTaps; n += 8) {
    for (int k = 0; k < 8; ++k) partial[k] += fir_[n + k] * h[n + k];
  }
  float sum = 0.0f;
  for (float p : partial) sum += p;
  return sum;
}

template <int kPaths>
float Ssg::Mixed(uint8_t sides) const {
  float sum = 0.0f;
  for (int i = 0; i < kChannels; ++i) {
    if (!muted_[i] && (kPaths == 1 || (sides_[i] & sides))) sum += output_[i];
  }
  return sum;
}

// The AC coupling after the chip: a one-pole high-pass.
float Ssg::BlockDc(int path, float in, float pole) {
  dc_out_[path] = in - dc_in_[path] + pole * dc_out_[path];
  dc_in_[path] = in;
  return dc_out_[path];
}

void Ssg::Render(float* out, size_t frames) {
  if (split_) {
    RenderPaths<2>(out, frames);
  } else {
    RenderPaths<1>(out, frames);
  }
}

// Path 0 mixes every channel while they share their sides, else the left side's; path 1 the
// right side's.
template <int kPaths>
void Ssg::RenderPaths(float* out, size_t frames) {
  const float peak_decay = std::exp(-1.0f / (kPeakTimeConstantS * kOutputRate));
  const float dc_pole = 1.0f - 2.0f * std::numbers::pi_v<float> * kDcCornerHz / kOutputRate;
  const double length = ticks_per_substep_;
  constexpr uint8_t kPathSides[2] = {kLeft, kRight};
  for (size_t f = 0; f < frames; ++f) {
    std::array<float, kChannels> loudest{};
    auto segment = [&](double from, double to, double(&area)[2], double(&moment)[2]) {
      for (int p = 0; p < kPaths; ++p) {
        const double v = Mixed<kPaths>(kPathSides[p]);
        area[p] += v * (to - from);
        moment[p] += v * (to * to - from * from) / 2.0;
      }
      for (int i = 0; i < kChannels; ++i) loudest[i] = std::max(loudest[i], output_[i]);
    };
    for (int sub = 0; sub < kOversample; ++sub) {
      // The output's integral and first moment over the sub-sample (time in ticks from its
      // start), exact since the output is constant between ticks.
      double area[2] = {}, moment[2] = {}, t = 0.0;
      double rest_of_tick = 1.0 - state_.tick_phase;
      while (t + rest_of_tick <= length) {
        segment(t, t + rest_of_tick, area, moment);
        t += rest_of_tick;
        Tick();
        rest_of_tick = 1.0;
        state_.tick_phase = 0.0;
      }
      segment(t, length, area, moment);
      state_.tick_phase += length - t;
      // The sub-sample is the output weighted by a triangle two sub-samples wide, centred on
      // the previous boundary: its rising half over the previous sub-sample, its falling half
      // over this one.
      for (int p = 0; p < kPaths; ++p) {
        const double rising = moment[p] / (length * length);
        PushSubsample(p, static_cast<float>(rising_[p] + area[p] / length - rising));
        rising_[p] = static_cast<float>(rising);
      }
      history_pos_ = (history_pos_ + 1) % kTaps;
    }
    for (int i = 0; i < kChannels; ++i) {
      const float own = muted_[i] ? 0.0f : loudest[i] / kChannelGain;
      peak_[i] = std::max(own, peak_[i] * peak_decay);
    }
    if (kPaths == 2) {
      out[2 * f] += BlockDc(0, Filtered(0), dc_pole);
      out[2 * f + 1] += BlockDc(1, Filtered(1), dc_pole);
    } else {
      const float mixed = BlockDc(0, Filtered(0), dc_pole);
      if (sides_[0] & kLeft) out[2 * f] += mixed;
      if (sides_[0] & kRight) out[2 * f + 1] += mixed;
    }
  }
}

ChipChannel Ssg::channel(int index) const {
  assert(index >= 0 && index < kChannels);
  ChipChannel c;
  const uint8_t mixer = state_.regs[kMixer];
  const bool tone = !(mixer & (1 << index));
  const bool noise = !(mixer & (8 << index));
  const uint8_t amplitude = state_.regs[kAmplitude + index];
  const bool envelope = (amplitude & kEnvelopeMode) != 0;
  const int level_index = ChannelLevelIndex(index);
  // In envelope mode the envelope's present level counts, on the 0-15 scale of a fixed level.
  c.volume = envelope ? (envelope_max_ == 15 ? level_index : level_index >> 1) : amplitude & 0x0F;
  // In envelope mode a note is held while the envelope runs, even through its 0 level.
  const bool sounding = envelope ? (!state_.envelope_holding || level_index > 0) : c.volume > 0;
  c.key_on = (tone || noise) && sounding;
  c.releasing = false;
  c.frequency_hz = tone ? clock_hz_ / (16.0 * TonePeriod(index)) : 0.0;
  c.level = peak_[index];
  c.pan = sides_[index] == kLeft ? -1 : sides_[index] == kRight ? 1 : 0;
  const char* source = tone && noise ? "TONE+NOISE" : tone ? "TONE" : noise ? "NOISE" : "OFF";
  std::snprintf(c.instrument, sizeof c.instrument, "%s%s", source, envelope ? " ENV" : "");
  return c;
}

std::string_view Ssg::channel_name(int index) const {
  assert(index >= 0 && index < kChannels);
  return labels_ == SsgLabels::kSsg ? kSsgNames[index] : kPsgNames[index];
}

void Ssg::SetMuted(int index, bool muted) {
  if (index >= 0 && index < kChannels) muted_[index] = muted;
}

void Ssg::SetSides(int index, bool left, bool right) {
  if (index < 0 || index >= kChannels) return;
  sides_[index] = static_cast<uint8_t>((left ? kLeft : 0) | (right ? kRight : 0));
  const bool split = sides_[0] != sides_[1] || sides_[1] != sides_[2];
  // The right path starts from the left one's state: both carried the one mix until now.
  if (split && !split_) {
    history_[1] = history_[0];
    rising_[1] = rising_[0];
    dc_in_[1] = dc_in_[0];
    dc_out_[1] = dc_out_[0];
  }
  split_ = split;
}

std::unique_ptr<Chip> MakeSsg(double clock_hz) {
  return std::make_unique<Ssg>(clock_hz, SsgVariant::kOpn);
}

}  // namespace kavo::sound
