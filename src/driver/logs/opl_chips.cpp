#include "driver/logs/opl_chips.h"

#include <adplug/nemuopl.h>
#include <algorithm>

namespace kavo::logs {
namespace {

using sound::OplState;

// The emulator's 16-bit output, as loud in the mix as the other chips' notes.
constexpr float kOutputScale = 2.0f / 32768.0f;
constexpr uint8_t kTest = 0x01, kWaveformSelect = 0x20;  // 01h bit 5: the OPL2's waveforms
constexpr uint8_t kWaveformBase = 0xE0;

// The native sample rate of a chip at its clock: an OPL2's clock / 72, an OPL3's / 288.
double RateOf(const LogChip& chip) {
  if (chip.clock_hz == 0) return OplState::kStandardRateHz;
  return chip.clock_hz / (chip.kind == ChipKind::kYmf262 ? 288.0 : 72.0);
}

}  // namespace

OplChip::OplChip(const LogChip& chip)
    : kind_(chip.kind),
      emulator_(std::make_unique<CNemuopl>(sound::kOutputRate)),
      state_(RateOf(chip)) {
  Reset();
}

OplChip::~OplChip() = default;

void OplChip::Reset() {
  emulator_->init();
  state_.Reset();
}

int OplChip::channel_count() const {
  return (Opl3() ? OplState::kMelodicChannels : OplState::kOpl2Channels) + OplState::kDrums;
}

int OplChip::StateIndex(int index) const {
  const int melodic = Opl3() ? OplState::kMelodicChannels : OplState::kOpl2Channels;
  return index < melodic ? index : OplState::kMelodicChannels + index - melodic;
}

void OplChip::Forward(int bank, uint8_t reg) {
  uint8_t value = mutes_.Masked(state_, bank, reg, state_.reg(bank, reg));
  // Without waveform select (and always on the OPL and the Y8950) an operator is a sine; the
  // emulator in OPL2 mode would take the waveform bits regardless.
  if (reg >= kWaveformBase && !Opl3() &&
      (kind_ != ChipKind::kYm3812 || !(state_.reg(0, kTest) & kWaveformSelect))) {
    value = 0;
  }
  emulator_->setchip(bank);
  emulator_->write(reg, value);
  emulator_->setchip(0);
}

void OplChip::Write(int port, uint8_t reg, uint8_t value) {
  const int bank = Opl3() ? port & 1 : 0;
  state_.Write(bank, reg, value);
  Forward(bank, reg);
  // The waveform select changes what every operator's waveform register means.
  if (bank == 0 && reg == kTest && kind_ == ChipKind::kYm3812) {
    for (int op = 0; op < OplState::kOperatorsPerBank; ++op) {
      Forward(0, static_cast<uint8_t>(kWaveformBase + OplState::OperatorOffset(op)));
    }
  }
}

void OplChip::Render(float* out, size_t frames) {
  pcm_.resize(frames * 2);
  emulator_->update(pcm_.data(), static_cast<int>(frames));
  for (size_t i = 0; i < frames * 2; ++i) out[i] += pcm_[i] * kOutputScale;
  state_.Advance(frames);
}

sound::ChipChannel OplChip::channel(int index) const { return state_.channel(StateIndex(index)); }

std::string_view OplChip::channel_name(int index) const {
  return OplState::channel_name(StateIndex(index));
}

void OplChip::SetMuted(int index, bool muted) {
  for (const auto& [bank, reg] : mutes_.Set(StateIndex(index), muted)) {
    if (bank >= 0) Forward(bank, reg);
  }
}

}  // namespace kavo::logs
