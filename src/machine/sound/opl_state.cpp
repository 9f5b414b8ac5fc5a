#include "machine/sound/opl_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavo::sound {
namespace {

constexpr int kChannelsPerBank = 9;
// A bank's nine channels: the register offset of each one's modulator; its carrier is 3 above.
constexpr std::array<uint8_t, kChannelsPerBank> kModulatorOffsets = {0x00, 0x01, 0x02, 0x08, 0x09,
                                                                     0x0A, 0x10, 0x11, 0x12};
constexpr uint8_t kCarrierStep = 3;
constexpr uint8_t kLevelBase = 0x40, kFnumLowBase = 0xA0, kFeedbackBase = 0xC0;
constexpr uint8_t kTotalLevelMask = 0x3F;       // 40h-55h: 0.75 dB a step
constexpr uint8_t kConnectionAdd = 0x01;        // C0h: both operators are heard (else FM)
constexpr uint8_t kLeft = 0x10, kRight = 0x20;  // C0h, OPL3 mode: outputs A and B
// Rhythm mode: channel 6 is the bass drum (both operators), channel 7 the hi-hat (modulator) and
// snare (carrier), channel 8 the tom (modulator) and cymbal (carrier).
constexpr int kBassDrumChannel = 6, kHiHatSnareChannel = 7, kTomCymbalChannel = 8;

float Level(double attenuation_db) {
  return static_cast<float>(std::pow(10.0, -attenuation_db / 20));
}

// The release's fall from full level to 96 dB down: 39.28 s at rate 1, halved by each rate above
// (the YM3812's application manual at 3.58 MHz); rate 0 never releases.
double ReleaseSeconds(int rate) { return rate == 0 ? INFINITY : 39.28 / std::exp2(rate - 1); }

int DrumOf(int index) { return index - OplState::kMelodicChannels; }
uint8_t DrumBit(int drum) { return static_cast<uint8_t>(0x10 >> drum); }

}  // namespace

void OplState::Reset() {
  regs_ = {};
  release_ = {};
  used_opl3_ = used_rhythm_ = false;
}

uint8_t OplState::OperatorOffset(int op) {
  const int local = op % kOperatorsPerBank;
  return static_cast<uint8_t>(kModulatorOffsets[local / 2] + (local % 2) * kCarrierStep);
}

int OplState::OperatorAt(int bank, uint8_t reg) {
  if (reg < 0x20 || (reg >= 0xA0 && reg < 0xE0)) return -1;
  const uint8_t offset = reg & 0x1F;
  for (int c = 0; c < kChannelsPerBank; ++c) {
    for (int carrier = 0; carrier < 2; ++carrier) {
      if (kModulatorOffsets[c] + carrier * kCarrierStep == offset) {
        return (bank & 1) * kOperatorsPerBank + 2 * c + carrier;
      }
    }
  }
  return -1;
}

std::array<int, 2> OplState::OperatorsOf(int index) {
  if (index < kMelodicChannels) return {2 * index, 2 * index + 1};
  switch (static_cast<Drum>(DrumOf(index))) {
    case Drum::kBassDrum:
      return {2 * kBassDrumChannel, 2 * kBassDrumChannel + 1};
    case Drum::kSnare:
      return {2 * kHiHatSnareChannel + 1, -1};
    case Drum::kTom:
      return {2 * kTomCymbalChannel, -1};
    case Drum::kCymbal:
      return {2 * kTomCymbalChannel + 1, -1};
    case Drum::kHiHat:
      break;
  }
  return {2 * kHiHatSnareChannel, -1};
}

bool OplState::Keyed(int index) const {
  if (index < kMelodicChannels) {
    return regs_[index / kChannelsPerBank][kKeyOnBase + index % kChannelsPerBank] & kKeyOn;
  }
  return rhythm() && (regs_[0][kRhythm] & DrumBit(DrumOf(index)));
}

int OplState::LouderTotalLevel(int index) const {
  const auto ops = OperatorsOf(index);
  int tl = OperatorReg(ops[1] >= 0 ? ops[1] : ops[0], kLevelBase) & kTotalLevelMask;
  // An additive channel is heard from both operators.
  if (index < kMelodicChannels) {
    const uint8_t c0 = regs_[index / kChannelsPerBank][kFeedbackBase + index % kChannelsPerBank];
    if (c0 & kConnectionAdd) tl = std::min(tl, OperatorReg(ops[0], kLevelBase) & kTotalLevelMask);
  }
  return tl;
}

double OplState::FrequencyHz(int melodic) const {
  const auto& bank = regs_[melodic / kChannelsPerBank];
  const int c = melodic % kChannelsPerBank;
  const int fnum = bank[kFnumLowBase + c] | (bank[kKeyOnBase + c] & 0x03) << 8;
  const int block = (bank[kKeyOnBase + c] >> 2) & 0x07;
  return fnum * rate_hz_ / std::exp2(20 - block);
}

void OplState::KeyChanged(int index, bool on) {
  Release& r = release_[index];
  if (on) {
    r.level = 0.0f;
    return;
  }
  const auto ops = OperatorsOf(index);
  r.level = Level(LouderTotalLevel(index) * 0.75);
  r.rate = OperatorReg(ops[1] >= 0 ? ops[1] : ops[0], kSustainReleaseBase) & 0x0F;
}

void OplState::Write(int bank, uint8_t reg, uint8_t value) {
  bank &= 1;
  // A player's set-up may clear bank 1 on an OPL2 song: only a value written uses it.
  if (bank == 1 && value != 0) used_opl3_ = true;
  std::array<bool, kChannels> before{};
  const bool keys = KeysAt(bank, reg);
  if (keys) {
    for (int i = 0; i < kChannels; ++i) before[i] = Keyed(i);
  }
  regs_[bank][reg] = value;
  if (bank == 0 && reg == kRhythm && (value & kRhythmOn)) used_rhythm_ = true;
  if (!keys) return;
  for (int i = 0; i < kChannels; ++i) {
    if (Keyed(i) != before[i]) KeyChanged(i, !before[i]);
  }
}

void OplState::Advance(size_t frames) {
  const double seconds = static_cast<double>(frames) / kOutputRate;
  for (Release& r : release_) {
    if (r.level <= 0.0f) continue;
    r.level *= Level(96.0 * seconds / ReleaseSeconds(r.rate));
    if (r.level < 1e-3f) r.level = 0.0f;
  }
}

ChipChannel OplState::channel(int index) const {
  ChipChannel c;
  if (index < 0 || index >= kChannels) return c;
  const bool drum = index >= kMelodicChannels;
  c.key_on = Keyed(index);
  const int tl = LouderTotalLevel(index);
  c.volume = 127 - 2 * tl;
  c.level = c.key_on ? Level(tl * 0.75) : release_[index].level;
  c.releasing = !c.key_on && release_[index].level > 0.0f;
  const auto ops = OperatorsOf(index);
  if (!drum) {
    c.frequency_hz = FrequencyHz(index);
    const uint8_t c0 = regs_[index / kChannelsPerBank][kFeedbackBase + index % kChannelsPerBank];
    if (opl3() && (c0 & (kLeft | kRight)) == kLeft) c.pan = -1;
    if (opl3() && (c0 & (kLeft | kRight)) == kRight) c.pan = 1;
    std::snprintf(c.instrument, sizeof c.instrument, "M%02d C%02d FB%d %s",
                  OperatorReg(ops[0], kLevelBase) & kTotalLevelMask,
                  OperatorReg(ops[1], kLevelBase) & kTotalLevelMask, (c0 >> 1) & 0x07,
                  c0 & kConnectionAdd ? "ADD" : "FM");
    return c;
  }
  // The bass drum and the tom keep their channel's pitch; the others are noise.
  const auto d = static_cast<Drum>(DrumOf(index));
  if (d == Drum::kBassDrum) c.frequency_hz = FrequencyHz(kBassDrumChannel);
  if (d == Drum::kTom) c.frequency_hz = FrequencyHz(kTomCymbalChannel);
  std::snprintf(c.instrument, sizeof c.instrument, "%s L%02d", channel_name(index).data(), tl);
  return c;
}

std::string_view OplState::channel_name(int index) {
  static constexpr std::array<std::string_view, kChannels> kNames = {
      "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",   "10",  "11", "12",
      "13", "14", "15", "16", "17", "18", "BD", "SD", "TOM", "CYM", "HH"};
  return index >= 0 && index < kChannels ? kNames[index] : std::string_view();
}

bool OplMutes::OperatorMuted(const OplState& state, int op) const {
  if (muted_[op / 2]) return true;
  if (!state.rhythm()) return false;
  for (int d = 0; d < OplState::kDrums; ++d) {
    const auto ops = OplState::OperatorsOf(OplState::kMelodicChannels + d);
    if (muted_[OplState::kMelodicChannels + d] && (ops[0] == op || ops[1] == op)) return true;
  }
  return false;
}

uint8_t OplMutes::Masked(const OplState& state, int bank, uint8_t reg, uint8_t value) const {
  constexpr uint8_t kFastestRelease = 0x0F;
  if (reg >= OplState::kKeyOnBase && reg < OplState::kKeyOnBase + kChannelsPerBank) {
    const int channel = bank * kChannelsPerBank + reg - OplState::kKeyOnBase;
    return muted_[channel] ? value & ~OplState::kKeyOn : value;
  }
  if (bank == 0 && reg == OplState::kRhythm) {
    for (int d = 0; d < OplState::kDrums; ++d) {
      if (muted_[OplState::kMelodicChannels + d]) value &= static_cast<uint8_t>(~DrumBit(d));
    }
    return value;
  }
  if (reg >= OplState::kSustainReleaseBase && reg < OplState::kSustainReleaseBase + 0x20) {
    const int op = OplState::OperatorAt(bank, reg);
    if (op >= 0 && OperatorMuted(state, op)) return value | kFastestRelease;
  }
  return value;
}

std::array<OplMutes::Register, 3> OplMutes::Set(int channel, bool muted) {
  std::array<Register, 3> again{{{-1, 0}, {-1, 0}, {-1, 0}}};
  if (channel < 0 || channel >= OplState::kChannels || muted_[channel] == muted) return again;
  muted_[channel] = muted;
  // The release first, so that the key-off after it takes the fastest release at once.
  const auto ops = OplState::OperatorsOf(channel);
  for (int i = 0; i < 2; ++i) {
    if (ops[i] < 0) continue;
    again[i] = {
        ops[i] / OplState::kOperatorsPerBank,
        static_cast<uint8_t>(OplState::kSustainReleaseBase + OplState::OperatorOffset(ops[i]))};
  }
  if (channel < OplState::kMelodicChannels) {
    again[2] = {channel / kChannelsPerBank,
                static_cast<uint8_t>(OplState::kKeyOnBase + channel % kChannelsPerBank)};
  } else {
    again[2] = {0, OplState::kRhythm};
  }
  return again;
}

}  // namespace kavo::sound
