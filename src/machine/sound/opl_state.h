// The registers of Yamaha's OPL family (YM3526, YM3812, Y8950, YMF262) as a display reads them:
// fed the same writes as the chip, it tells each channel's key, pitch, levels, feedback,
// connection and pan, and the five drums of rhythm mode, with an estimate of each carrier's
// release. The OPL and OPL2 are bank 0 of the OPL3's map; bank 1 holds the OPL3's channels 10 to
// 18 and its mode registers (104h four-operator pairs, 105h the OPL3 mode).
#pragma once

#include "machine/sound/chip.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavo::sound {

class OplState {
 public:
  static constexpr int kMelodicChannels = 18;  // an OPL3's; an OPL2 has the first 9
  static constexpr int kOpl2Channels = 9;
  static constexpr int kOperatorsPerBank = 18;
  // Rhythm mode's drums, in register BDh's bit order from bit 4 down.
  enum class Drum : uint8_t { kBassDrum, kSnare, kTom, kCymbal, kHiHat };
  static constexpr int kDrums = 5;
  static constexpr int kChannels = kMelodicChannels + kDrums;  // melodic, then the drums
  // The native sample rate at the standard clocks (3.579545 MHz / 72; the OPL3's 14.31818 MHz /
  // 288): F-number 1 at block 1 is this rate / 2^19.
  static constexpr double kStandardRateHz = 49716.0;

  explicit OplState(double sample_rate_hz = kStandardRateHz) : rate_hz_(sample_rate_hz) {}
  void Reset();
  // A write to bank 0 or 1 (the OPL3's A1 line; an OPL2 only has bank 0).
  void Write(int bank, uint8_t reg, uint8_t value);
  // frames of 48 kHz output have passed: the releases fall.
  void Advance(size_t frames);

  uint8_t reg(int bank, uint8_t reg) const { return regs_[bank & 1][reg]; }
  bool opl3() const { return regs_[1][kOpl3Mode] & 1; }
  bool rhythm() const { return regs_[0][kRhythm] & kRhythmOn; }
  // Whether anything since the reset has used bank 1 or the OPL3 mode, and rhythm mode.
  bool used_opl3() const { return used_opl3_; }
  bool used_rhythm() const { return used_rhythm_; }

  // Channel 0 to 17 (melodic), or kMelodicChannels + a Drum.
  ChipChannel channel(int index) const;
  // Its key-on bit (a drum's: rhythm mode on and its bit in BDh).
  bool Keyed(int index) const;
  // Whether a write to this register may key a channel or drum on or off.
  static bool KeysAt(int bank, uint8_t reg) {
    return (reg >= kKeyOnBase && reg < kKeyOnBase + kOpl2Channels) || (bank == 0 && reg == kRhythm);
  }
  // "1" to "18", "BD", "SD", "TOM", "CYM", "HH".
  static std::string_view channel_name(int index);

  // Operators are numbered by channel: 2c is channel c's modulator, 2c + 1 its carrier (c 0 to
  // 17, bank 1's from 9). The operators a channel's sound comes from (a drum's one or two), for
  // the mute of a chip that silences them; -1 where there is no second.
  static std::array<int, 2> OperatorsOf(int index);
  // An operator's register offset within its bank (20h + offset is its first register).
  static uint8_t OperatorOffset(int op);
  // The operator a register 20h-95h or E0h-F5h of a bank reaches; -1 for none.
  static int OperatorAt(int bank, uint8_t reg);

  static constexpr uint8_t kKeyOn = 0x20;     // B0h-B8h
  static constexpr uint8_t kRhythm = 0xBD;    // bank 0
  static constexpr uint8_t kRhythmOn = 0x20;  // in BDh; bits 4 to 0 key the drums
  static constexpr uint8_t kOpl3Mode = 0x05;  // bank 1
  static constexpr uint8_t kKeyOnBase = 0xB0, kSustainReleaseBase = 0x80;

 private:
  struct Release {
    float level = 0.0f;  // the carrier's level as the release began, falling
    int rate = 0;        // the carrier's release rate
  };
  uint8_t OperatorReg(int op, uint8_t base) const {
    return regs_[op / kOperatorsPerBank][base + OperatorOffset(op)];
  }
  int LouderTotalLevel(int index) const;  // the carrier (or of two carriers the louder)'s TL
  double FrequencyHz(int melodic) const;
  void KeyChanged(int index, bool on);

  double rate_hz_;
  std::array<std::array<uint8_t, 256>, 2> regs_{};
  std::array<Release, kChannels> release_{};
  bool used_opl3_ = false, used_rhythm_ = false;
};

// Mutes channels of an OPL in what it is written: a muted channel's key-on bit (or drum bit) is
// kept clear and its operators take the fastest release, so that what was sounding stops at
// once. The chip is written Masked values; the state keeps the song's own.
class OplMutes {
 public:
  struct Register {
    int bank;  // -1: none
    uint8_t reg;
  };
  bool muted(int channel) const { return muted_[channel]; }
  // Sets a channel's mute; the registers to write again (their state's values, Masked).
  std::array<Register, 3> Set(int channel, bool muted);
  uint8_t Masked(const OplState& state, int bank, uint8_t reg, uint8_t value) const;

 private:
  bool OperatorMuted(const OplState& state, int op) const;
  std::bitset<OplState::kChannels> muted_;
};

}  // namespace kavo::sound
