#include "machine/sound/opn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavo::sound {
namespace {

// Each part's share of the 48 kHz mix at its full scale.
constexpr float kFmGain = 0.25f / FmEngine::kFullScale;
constexpr float kRhythmGain = 0.3f;
constexpr float kAdpcmGain = 0.35f;
// The meters' peaks fall by 20 dB in this time.
constexpr double kPeakFallS = 0.3;
constexpr int kRhythmPeak = 6, kAdpcmPeak = 7;

// Clocks a header may give are held to what the chips were run at, give or take, so the native
// rate stays within what the resampler serves in real time.
constexpr double kMinClockHz = 1.0e6, kMaxClockHz = 16.0e6;

constexpr std::string_view kFmNames[6] = {"FM1", "FM2", "FM3", "FM4", "FM5", "FM6"};

int PanOf(bool left, bool right) {
  if (left && !right) return -1;
  if (right && !left) return 1;
  return 0;
}

}  // namespace

Opn::Opn(Model model, double clock_hz, SsgFactory ssg)
    : model_(model),
      clock_hz_(std::clamp(clock_hz > 0 ? clock_hz : kMinClockHz, kMinClockHz, kMaxClockHz)),
      ssg_factory_(std::move(ssg)),
      fm_(model == Model::kYm2608 ? 6 : 3, model == Model::kYm2608),
      rhythm_(1.0),
      resampler_(1.0, kOutputRate) {
  Reset();
}

std::string_view Opn::name() const { return model_ == Model::kYm2608 ? "YM2608" : "YM2203"; }

void Opn::Reset() {
  fm_.Reset();
  rhythm_.Reset();
  adpcm_.Reset();
  address_ = {};
  ssg_registers_ = {};
  timer_a_value_ = 0;
  timer_b_value_ = 0;
  timer_control_ = 0;
  timer_a_count_ = timer_b_count_ = 0;
  timer_flags_ = 0;
  clock_residue_ = 0;
  busy_clocks_ = 0;
  six_channels_ = false;
  peak_ = {};
  ssg_.reset();
  SetPrescaler(6);
  resampler_.Reset();
}

void Opn::SetPrescaler(int divider) {
  prescaler_ = divider;
  clocks_per_sample_ = divider * 12 * (model_ == Model::kYm2608 ? 2 : 1);
  const double rate = sample_rate_hz();
  if (resampler_.input_rate_hz() != rate) resampler_.SetInputRate(rate);
  rhythm_.SetSampleRate(rate);
  peak_decay_ = static_cast<float>(std::exp(std::log(0.1) / (kPeakFallS * rate)));
  MakeSsg();
}

void Opn::MakeSsg() {
  if (!ssg_factory_) return;
  // The SSG's divider follows the FM prescaler: 1/4, 1/2 or 1/1 of the clock for 1/6, 1/3 or
  // 1/2 (twice as much on the YM2608, which halves its clock first).
  const int ssg_divider = (prescaler_ == 6   ? 4
                           : prescaler_ == 3 ? 2
                                             : 1) *
                          (model_ == Model::kYm2608 ? 2 : 1);
  ssg_ = ssg_factory_(clock_hz_ / ssg_divider);
  if (!ssg_) return;
  for (int r = 0; r < 16; ++r) ssg_->Write(0, static_cast<uint8_t>(r), ssg_registers_[r]);
  for (int i = 0; i < ssg_->channel_count(); ++i) {
    const int index = fm_.channel_count() + i;
    if (index < static_cast<int>(muted_.size()) && muted_[index]) ssg_->SetMuted(i, true);
    if (index < static_cast<int>(sides_.size()) && sides_[index] != kBothSides) {
      ssg_->SetSides(i, sides_[index] & kLeft, sides_[index] & kRight);
    }
  }
}

double Opn::FrequencyHz(uint16_t fnum, uint8_t block) const {
  return fnum * std::exp2(block - 1.0) * sample_rate_hz() / 1048576.0;
}

void Opn::WriteAddress(int port, uint8_t value) {
  port &= 1;
  if (model_ == Model::kYm2203) port = 0;
  address_[port] = value;
  // The prescaler is chosen by writing its address alone.
  if (port == 0 && value >= 0x2D && value <= 0x2F) {
    SetPrescaler(value == 0x2D ? 6 : value == 0x2E ? 3 : 2);
  }
}

void Opn::WriteData(int port, uint8_t value) {
  port &= 1;
  if (model_ == Model::kYm2203 && port == 1) return;
  const uint8_t reg = address_[port];
  busy_clocks_ = kBusyClocks;
  if (port == 1) {
    if (reg <= 0x10) {
      adpcm_.Write(reg, value);
    } else if (reg >= 0x30) {
      fm_.Write(1, reg, value);
    }
    return;
  }
  if (reg < 0x10) {
    ssg_registers_[reg] = value;
    if (ssg_) ssg_->Write(0, reg, value);
    return;
  }
  if (reg < 0x20) {
    if (model_ == Model::kYm2608) rhythm_.Write(reg, value);
    return;
  }
  switch (reg) {
    case 0x24:
      timer_a_value_ = static_cast<uint16_t>((value << 2) | (timer_a_value_ & 3));
      return;
    case 0x25:
      timer_a_value_ = static_cast<uint16_t>((timer_a_value_ & 0x3FC) | (value & 3));
      return;
    case 0x26:
      timer_b_value_ = value;
      return;
    case 0x27:
      WriteTimerControl(value);
      return;
    case kModeRegister:
      if (model_ == Model::kYm2608) six_channels_ = value & kSixChannels;
      return;
    case kKeyOnRegister:
      // Channels 4 to 6 (codes 4-6) are not there until enabled.
      if (!FmChannelOn(value & 4 ? 3 : 0)) return;
      break;
  }
  fm_.Write(0, reg, value);
}

void Opn::WriteTimerControl(uint8_t value) {
  // Bits 0/1 run timers A/B (a start reloads them), 2/3 let them set their flags, 4/5 clear the
  // flags, 6-7 choose channel 3's mode.
  if ((value & 0x01) && !(timer_control_ & 0x01)) timer_a_count_ = 0;
  if ((value & 0x02) && !(timer_control_ & 0x02)) timer_b_count_ = 0;
  if (value & 0x10) timer_flags_ &= static_cast<uint8_t>(~kStatusTimerA);
  if (value & 0x20) timer_flags_ &= static_cast<uint8_t>(~kStatusTimerB);
  timer_control_ = value;
  fm_.SetMode(value >> 6);
}

void Opn::TickSamples(uint64_t samples) {
  if (timer_control_ & 0x01) {
    const uint64_t period = 1024 - timer_a_value_;
    const uint64_t count = timer_a_count_ + samples;
    if (count >= period) {
      if (timer_control_ & 0x04) timer_flags_ |= kStatusTimerA;
      if ((timer_control_ >> 6) == 2) fm_.CsmKey();
    }
    timer_a_count_ = static_cast<uint32_t>(count % period);
  }
  if (timer_control_ & 0x02) {
    const uint64_t period = 16 * (256 - timer_b_value_);
    const uint64_t count = timer_b_count_ + samples;
    if (count >= period && (timer_control_ & 0x08)) timer_flags_ |= kStatusTimerB;
    timer_b_count_ = static_cast<uint32_t>(count % period);
  }
}

void Opn::AdvanceClocks(uint64_t clocks) {
  busy_clocks_ = clocks >= static_cast<uint64_t>(busy_clocks_)
                     ? 0
                     : busy_clocks_ - static_cast<int64_t>(clocks);
  const uint64_t per_sample = static_cast<uint64_t>(clocks_per_sample_);
  clock_residue_ += clocks % per_sample;
  TickSamples(clocks / per_sample + clock_residue_ / per_sample);
  clock_residue_ %= per_sample;
}

void Opn::AdvanceSeconds(double seconds) {
  if (!(seconds > 0)) return;
  AdvanceClocks(static_cast<uint64_t>(std::min(seconds, 1.0e6) * clock_hz_));
}

uint8_t Opn::ReadStatus(int port) const {
  uint8_t status = static_cast<uint8_t>(timer_flags_ | (busy_clocks_ > 0 ? kStatusBusy : 0));
  if (model_ == Model::kYm2608 && (port & 1)) status |= adpcm_.status();
  return status;
}

uint8_t Opn::ReadData(int port) {
  port &= 1;
  if (model_ == Model::kYm2203) port = 0;
  const uint8_t reg = address_[port];
  if (port == 1) return reg == 0x08 ? adpcm_.ReadMemory() : 0;
  if (reg < 0x10) return ssg_registers_[reg];
  if (reg == 0xFF && model_ == Model::kYm2608) return 0x01;  // the YM2608's identity
  return 0;
}

void Opn::Write(int port, uint8_t reg, uint8_t value) {
  WriteAddress(port, reg);
  WriteData(port, value);
}

void Opn::ProduceSample(float& left, float& right) {
  fm_.Clock();
  TickSamples(1);
  busy_clocks_ = std::max<int64_t>(0, busy_clocks_ - clocks_per_sample_);
  const int fm_channels = fm_.channel_count();
  for (int c = 0; c < fm_channels; ++c) {
    const FmEngine::Channel& ch = fm_.channel(c);
    const float s = static_cast<float>(ch.output) * kFmGain;
    peak_[c] = std::max(std::abs(s) * 4.0f, peak_[c] * peak_decay_);
    if (muted_[c] || !FmChannelOn(c)) continue;
    if (ch.left && (sides_[c] & kLeft)) left += s;
    if (ch.right && (sides_[c] & kRight)) right += s;
  }
  if (model_ != Model::kYm2608) return;
  const int ssg_channels = ssg_ ? ssg_->channel_count() : 0;
  float l = 0, r = 0;
  rhythm_.Clock(l, r);
  peak_[kRhythmPeak] =
      std::max(std::max(std::abs(l), std::abs(r)), peak_[kRhythmPeak] * peak_decay_);
  if (!muted_[fm_channels + ssg_channels]) {
    if (sides_[fm_channels + ssg_channels] & kLeft) left += l * kRhythmGain;
    if (sides_[fm_channels + ssg_channels] & kRight) right += r * kRhythmGain;
  }
  l = r = 0;
  adpcm_.Clock(l, r);
  peak_[kAdpcmPeak] = std::max(std::max(std::abs(l), std::abs(r)), peak_[kAdpcmPeak] * peak_decay_);
  if (!muted_[fm_channels + ssg_channels + 1]) {
    if (sides_[fm_channels + ssg_channels + 1] & kLeft) left += l * kAdpcmGain;
    if (sides_[fm_channels + ssg_channels + 1] & kRight) right += r * kAdpcmGain;
  }
}

void Opn::Render(float* out, size_t frames) {
  resampler_.Render(out, frames, [this](float& left, float& right) { ProduceSample(left, right); });
  if (ssg_) ssg_->Render(out, frames);
}

int Opn::channel_count() const {
  const int ssg = ssg_ ? ssg_->channel_count() : 0;
  return fm_.channel_count() + ssg + (model_ == Model::kYm2608 ? 2 : 0);
}

Opn::Slot Opn::Locate(int index) const {
  if (index < 0) return {Part::kNone, 0};
  if (index < fm_.channel_count()) return {Part::kFm, index};
  index -= fm_.channel_count();
  const int ssg = ssg_ ? ssg_->channel_count() : 0;
  if (index < ssg) return {Part::kSsg, index};
  index -= ssg;
  if (model_ != Model::kYm2608 || index > 1) return {Part::kNone, 0};
  return {index == 0 ? Part::kRhythm : Part::kAdpcm, 0};
}

ChipChannel Opn::channel(int index) const {
  ChipChannel c;
  const Slot slot = Locate(index);
  switch (slot.part) {
    case Part::kFm: {
      const FmEngine::Channel& ch = fm_.channel(slot.index);
      const bool on = FmChannelOn(slot.index);
      c.key_on = on && fm_.AnyKeyed(slot.index);
      c.releasing = on && !c.key_on && fm_.Sounding(slot.index);
      c.frequency_hz = fm_.FrequencyHz(slot.index, sample_rate_hz());
      c.level = std::min(1.0f, peak_[slot.index]);
      c.pan = PanOf(ch.left && (sides_[index] & kLeft), ch.right && (sides_[index] & kRight));
      c.volume = fm_.Volume(slot.index);
      std::snprintf(c.instrument, sizeof c.instrument, "AL%d FB%d", ch.algorithm, ch.feedback);
      break;
    }
    case Part::kSsg:
      return ssg_->channel(slot.index);
    case Part::kRhythm:
      c.key_on = rhythm_.Sounding();
      c.level = std::min(1.0f, peak_[kRhythmPeak]);
      c.pan = rhythm_.Pan(rhythm_.last_keyed());
      c.volume = rhythm_.total_level();
      std::snprintf(c.instrument, sizeof c.instrument, "%s",
                    OpnaRhythm::Name(rhythm_.last_keyed()));
      break;
    case Part::kAdpcm:
      c.key_on = adpcm_.playing();
      c.level = std::min(1.0f, peak_[kAdpcmPeak]);
      c.pan = adpcm_.pan();
      c.volume = adpcm_.level() >> 1;
      std::snprintf(c.instrument, sizeof c.instrument, "ADPCM");
      break;
    case Part::kNone:
      break;
  }
  return c;
}

std::string_view Opn::channel_name(int index) const {
  const Slot slot = Locate(index);
  switch (slot.part) {
    case Part::kFm:
      return kFmNames[slot.index];
    case Part::kSsg:
      return ssg_->channel_name(slot.index);
    case Part::kRhythm:
      return "RHY";
    case Part::kAdpcm:
      return "ADPCM";
    case Part::kNone:
      break;
  }
  return "";
}

void Opn::SetSides(int index, bool left, bool right) {
  if (index < 0 || index >= static_cast<int>(sides_.size())) return;
  sides_[index] = static_cast<uint8_t>((left ? kLeft : 0) | (right ? kRight : 0));
  const Slot slot = Locate(index);
  if (slot.part == Part::kSsg) ssg_->SetSides(slot.index, left, right);
}

void Opn::SetMuted(int index, bool muted) {
  if (index < 0 || index >= static_cast<int>(muted_.size())) return;
  muted_[index] = muted;
  const Slot slot = Locate(index);
  if (slot.part == Part::kSsg) ssg_->SetMuted(slot.index, muted);
}

}  // namespace kavo::sound
