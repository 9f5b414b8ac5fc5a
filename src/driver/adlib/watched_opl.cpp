#include "driver/adlib/watched_opl.h"

#include "driver/backend.h"

namespace kavo::adlib {
namespace {

using sound::OplState;
constexpr int kBankChannels = OplState::kOpl2Channels;
constexpr uint8_t kFastestRelease = 0x0F;

}  // namespace

WatchedOpl::WatchedOpl() : emulator_(Backend::kRateHz) {
  currType = TYPE_OPL3;
  emulator_.init();
}

void WatchedOpl::init() {
  emulator_.init();
  state_.Reset();
  key_ons_ = 0;
}

void WatchedOpl::update(short* buf, int samples) {
  emulator_.update(buf, samples);
  state_.Advance(static_cast<size_t>(samples));
}

void WatchedOpl::write(int reg, int val) {
  // An OPL3 player reaches bank 1 through setchip(1), or with register numbers from 100h.
  const int bank = (currChip | reg >> 8) & 1;
  const auto r = static_cast<uint8_t>(reg);
  const auto v = static_cast<uint8_t>(val);
  if (!OplState::KeysAt(bank, r)) {
    state_.Write(bank, r, v);
  } else {
    std::bitset<OplState::kChannels> before;
    for (int i = 0; i < OplState::kChannels; ++i) before[i] = state_.Keyed(i);
    state_.Write(bank, r, v);
    for (int i = 0; i < OplState::kChannels; ++i) key_ons_ += !before[i] && state_.Keyed(i);
  }
  if (!scanning_) Forward(bank, r);
}

bool WatchedOpl::OperatorMuted(int op) const {
  if (muted_[op / 2]) return true;
  if (!state_.rhythm()) return false;
  for (int d = 0; d < OplState::kDrums; ++d) {
    const auto ops = OplState::OperatorsOf(OplState::kMelodicChannels + d);
    if (muted_[OplState::kMelodicChannels + d] && (ops[0] == op || ops[1] == op)) return true;
  }
  return false;
}

uint8_t WatchedOpl::Masked(int bank, uint8_t reg, uint8_t value) const {
  if (reg >= OplState::kKeyOnBase && reg < OplState::kKeyOnBase + kBankChannels) {
    const int channel = bank * kBankChannels + reg - OplState::kKeyOnBase;
    return muted_[channel] ? value & ~OplState::kKeyOn : value;
  }
  if (bank == 0 && reg == OplState::kRhythm) {
    for (int d = 0; d < OplState::kDrums; ++d) {
      if (muted_[OplState::kMelodicChannels + d]) value &= static_cast<uint8_t>(~(0x10 >> d));
    }
    return value;
  }
  if (reg >= OplState::kSustainReleaseBase && reg < OplState::kSustainReleaseBase + 0x20) {
    const int op = OplState::OperatorAt(bank, reg);
    if (op >= 0 && OperatorMuted(op)) return value | kFastestRelease;
  }
  return value;
}

void WatchedOpl::Forward(int bank, uint8_t reg) {
  emulator_.setchip(bank);
  emulator_.write(reg, Masked(bank, reg, state_.reg(bank, reg)));
  emulator_.setchip(0);
}

void WatchedOpl::SetMuted(int channel, bool muted) {
  if (channel < 0 || channel >= OplState::kChannels || muted_[channel] == muted) return;
  muted_[channel] = muted;
  if (scanning_) return;
  // The release first, so that a key-off takes the fastest release at once.
  for (int op : OplState::OperatorsOf(channel)) {
    if (op < 0) continue;
    const int bank = op / OplState::kOperatorsPerBank;
    Forward(bank,
            static_cast<uint8_t>(OplState::kSustainReleaseBase + OplState::OperatorOffset(op)));
  }
  if (channel < OplState::kMelodicChannels) {
    Forward(channel / kBankChannels,
            static_cast<uint8_t>(OplState::kKeyOnBase + channel % kBankChannels));
  } else {
    Forward(0, OplState::kRhythm);
  }
}

}  // namespace kavo::adlib
