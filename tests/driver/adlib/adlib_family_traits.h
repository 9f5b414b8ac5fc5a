// The AdLib family's traits for the back-end suite (tests/driver/backend_suite_test.cpp), and the
// OPL songs its own tests are made of: pure tones (a carrier alone, its modulator silent) written
// as DRO and IMF files.
#pragma once

#include "demogen/opl_writer.h"
#include "driver/adlib/adlib_player.h"
#include "driver/backend.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kavo::adlib::test {

using Bytes = std::vector<uint8_t>;
using demo::OplWrite;

inline void Add(std::vector<OplWrite>& w, uint32_t tick, int bank, const demo::OplRegisters& regs) {
  for (const auto& [reg, value] : regs) w.push_back({tick, bank, reg, value});
}
inline void SinePatch(std::vector<OplWrite>& w, uint32_t tick, int bank, int c,
                      uint8_t outputs = 0x30) {
  Add(w, tick, bank, demo::SineVoice(c, 8, outputs));
}
inline void KeyOn(std::vector<OplWrite>& w, uint32_t tick, int bank, int c, int key) {
  Add(w, tick, bank, demo::OplKey(c, key, true));
}
inline void KeyOff(std::vector<OplWrite>& w, uint32_t tick, int bank, int c, int key) {
  Add(w, tick, bank, demo::OplKey(c, key, false));
}

struct AdlibFamily {
  static std::unique_ptr<Backend> Make() { return std::make_unique<Player>(); }
  // Keys 60 and 67 on channels 0 and 1 for 5 s, then 1 s of silence: a DRO (OPL2), which does not
  // loop.
  static Bytes TwoChannels() {
    std::vector<OplWrite> w;
    for (int c = 0; c < 2; ++c) SinePatch(w, 0, 0, c);
    KeyOn(w, 0, 0, 0, 60);
    KeyOn(w, 0, 0, 1, 67);
    KeyOff(w, 5000, 0, 0, 60);
    KeyOff(w, 5000, 0, 1, 67);
    return demo::WriteDro(w, 6000, demo::DroHardware::kOpl2);
  }
  static constexpr int kKey[2] = {60, 67};
  static constexpr uint8_t kVelocity[2] = {127, 127};  // 127 - 2 x the carrier's level 0
  static constexpr double kHz[2] = {261.6, 392.0};
  // An IMF (which plays again from its start) of 0.1 s of key 72 and 0.1 s of silence.
  static Bytes Looping() {
    std::vector<OplWrite> w;
    SinePatch(w, 0, 0, 0);
    KeyOn(w, 0, 0, 0, 72);
    KeyOff(w, 56, 0, 0, 72);
    return demo::WriteImf(w, 112, "Loop", "", "", "");
  }
  static constexpr double kPassSeconds = 113.0 / demo::kImfRateHz;
  static constexpr double kTailSeconds =
      static_cast<double>(Player::kTailFrames) / Backend::kRateHz;
  // A DRO of a version no player reads.
  static Bytes Damaged() {
    Bytes b = TwoChannels();
    b[8] = 3;
    return b;
  }
  static constexpr LoadError kDamaged = LoadError::kBrokenModule;
  static constexpr LoadError kEmpty = LoadError::kBrokenModule;
};

}  // namespace kavo::adlib::test
