// The console family's traits for the back-end suite (tests/driver/backend_suite_test.cpp): NSF
// files whose own player program holds the suite's notes on the NES's squares.
#pragma once

#include "demogen/console_writer.h"
#include "driver/backend.h"
#include "driver/console/console_player.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kavo::console::test {

struct ConsoleFamily {
  using Bytes = std::vector<uint8_t>;
  static std::unique_ptr<Backend> Make() { return std::make_unique<Player>(); }
  // Keys 60 and 67 on squares 1 and 2 for 5 s, then every channel off.
  static Bytes TwoChannels() {
    demo::ChipScript s;
    demo::NesSquareTone(s, 0, demo::NesSquarePeriod(261.63));
    demo::NesSquareTone(s, 1, demo::NesSquarePeriod(392.0));
    s.Wait(300).Write(demo::kNesStatus, 0x00).Wait(60);
    return demo::Nsf({s}, {"Suite", "KAVO", ""});
  }
  static constexpr int kKey[2] = {60, 67};
  static constexpr uint8_t kVelocity[2] = {95, 95};  // a square at full volume
  static constexpr double kHz[2] = {261.6, 392.0};
  // A 0.1 s note and 0.1 s of silence, looping; the file's length (NSFE) is the one pass.
  static Bytes Looping() {
    demo::ChipScript s;
    s.Loop();
    demo::NesSquareTone(s, 0, demo::NesSquarePeriod(523.25));
    s.Wait(6).Write(demo::kNesSquare1, 0xB0).Wait(6);
    return demo::Nsfe({{s, "Loop", 200}}, {"Suite", "KAVO", ""});
  }
  static constexpr double kPassSeconds = 0.2;
  static constexpr double kTailSeconds = Player::kEndFadeSeconds;
  static Bytes Damaged() {
    const Bytes b = TwoChannels();
    return Bytes(b.begin(), b.begin() + 100);  // cut in its header
  }
  static constexpr LoadError kDamaged = LoadError::kBrokenModule;
  static constexpr LoadError kEmpty = LoadError::kBrokenModule;
};

}  // namespace kavo::console::test
