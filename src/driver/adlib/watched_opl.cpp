/*
 * Splits each OPL write in two: the unmasked value goes into the register state, then the
 * mute-masked value goes to the emulator unless a scan is on. Muting rewrites registers from that
 * state, so unmuting restores what the song wrote.
 */
#include "driver/adlib/watched_opl.h"

#include "driver/backend.h"

namespace kavo::adlib {

using sound::OplState;

WatchedOpl::WatchedOpl() : emulator_(Backend::kRateHz) {
  currType = TYPE_OPL3;
  emulator_.init();
}

void WatchedOpl::init() {
  // Mutes and the scanning flag outlive this reset.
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
    // Only off-to-on changes count, so rewriting a held key adds nothing, while one write starting
    // two drums adds 2.
    for (int i = 0; i < OplState::kChannels; ++i) key_ons_ += !before[i] && state_.Keyed(i);
  }
  if (!scanning_) Forward(bank, r);
}

void WatchedOpl::Forward(int bank, uint8_t reg) {
  emulator_.setchip(bank);
  emulator_.write(reg, mutes_.Masked(state_, bank, reg, state_.reg(bank, reg)));
  emulator_.setchip(0);
}

void WatchedOpl::SetMuted(int channel, bool muted) {
  for (const auto& [bank, reg] : mutes_.Set(channel, muted)) {
    if (bank >= 0 && !scanning_) Forward(bank, reg);
  }
}

}  // namespace kavo::adlib
