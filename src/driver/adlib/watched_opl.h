// The OPL that AdPlug's players write to: every register write passes through here on its way to
// AdPlug's Nuked OPL3 emulator, so that the display reads the channels from the registers
// (sound::OplState) and a muted channel is silenced by clearing its key-on bit
// (sound::OplMutes).
#pragma once

#include "machine/sound/opl_state.h"

#include <adplug/nemuopl.h>
#include <adplug/opl.h>
#include <cstddef>
#include <cstdint>

namespace kavo::adlib {

class WatchedOpl : public Copl {
 public:
  WatchedOpl();
  void write(int reg, int val) override;
  void init() override;
  // Stereo 16-bit frames at 48 kHz.
  void update(short* buf, int samples) override;

  // While scanning, the writes reach the registers' state alone: a song is played ahead at load
  // (to learn its channels and its end) with no sound made.
  void SetScanning(bool scanning) { scanning_ = scanning; }
  // A channel of sound::OplState (melodic or drum) is silenced or sounds again.
  void SetMuted(int channel, bool muted);
  const sound::OplState& state() const { return state_; }
  sound::OplState& state() { return state_; }
  // Key-ons written since the reset (a note starting on any channel or drum).
  uint64_t key_ons() const { return key_ons_; }

 private:
  void Forward(int bank, uint8_t reg);

  CNemuopl emulator_;
  sound::OplState state_;
  sound::OplMutes mutes_;
  uint64_t key_ons_ = 0;
  bool scanning_ = false;
};

}  // namespace kavo::adlib
