// The OPL register decoder: keys and pitch from B0h/A0h, rhythm mode's drums, the OPL3's second
// bank and output bits, the release after a key-off, and the operators behind each register.
#include "machine/sound/opl_state.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kavo::sound {
namespace {

TEST(OplState, KeysPitchAndDrumsComeFromTheirRegisters) {
  struct Write {
    int bank;
    uint8_t reg, value;
  };
  struct Case {
    std::string_view name;
    std::vector<Write> writes;
    int channel;
    bool key_on;
    double hz;  // 0: unpitched
    int pan;
  };
  const Case cases[] = {
      // F-number 580 at block 4: 580 x 49716 / 2^16 = 439.99 Hz.
      {"channel 1", {{0, 0xA0, 0x44}, {0, 0xB0, 0x32}}, 0, true, 439.99, 0},
      {"keyed off", {{0, 0xA0, 0x44}, {0, 0xB0, 0x32}, {0, 0xB0, 0x12}}, 0, false, 439.99, 0},
      {"channel 18 in bank 1",
       {{1, 0x05, 1}, {1, 0xA8, 0x44}, {1, 0xB8, 0x32}},
       17,
       true,
       439.99,
       0},
      {"OPL3 output A alone: left",
       {{1, 0x05, 1}, {0, 0xC2, 0x10}, {0, 0xA2, 0x44}, {0, 0xB2, 0x32}},
       2,
       true,
       439.99,
       -1},
      {"output bits without the OPL3 mode: both sides",
       {{0, 0xC2, 0x20}, {0, 0xA2, 0x44}, {0, 0xB2, 0x32}},
       2,
       true,
       439.99,
       0},
      // The bass drum takes channel 7's pitch; the snare is noise.
      {"bass drum",
       {{0, 0xA6, 0x44}, {0, 0xB6, 0x12}, {0, 0xBD, 0x30}},
       OplState::kMelodicChannels,
       true,
       439.99,
       0},
      {"snare", {{0, 0xBD, 0x28}}, OplState::kMelodicChannels + 1, true, 0, 0},
      {"a drum bit without rhythm mode",
       {{0, 0xBD, 0x10}},
       OplState::kMelodicChannels,
       false,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OplState state;
    for (const Write& w : c.writes) state.Write(w.bank, w.reg, w.value);
    const ChipChannel channel = state.channel(c.channel);
    EXPECT_EQ(channel.key_on, c.key_on);
    EXPECT_NEAR(channel.frequency_hz, c.hz, 0.01);
    EXPECT_EQ(channel.pan, c.pan);
  }
}

TEST(OplState, AKeyOffReleasesAtTheCarriersRate) {
  struct Case {
    std::string_view name;
    uint8_t release_rate;
    double seconds;
    bool releasing;
  };
  // 96 dB fall in 39.28 s / 2^(rate - 1): rate 8 takes 0.31 s to fall 96 dB, 60 dB in 0.19 s.
  for (const Case& c :
       {Case{"rate 8, just after", 8, 0.05, true}, Case{"rate 8, long after", 8, 0.4, false},
        Case{"rate 15, just after", 15, 0.05, false},
        Case{"rate 0 never releases", 0, 10.0, true}}) {
    SCOPED_TRACE(c.name);
    OplState state;
    state.Write(0, 0x83, c.release_rate);  // channel 1's carrier
    state.Write(0, 0xB0, 0x32);
    state.Write(0, 0xB0, 0x12);
    state.Advance(static_cast<size_t>(c.seconds * kOutputRate));
    EXPECT_EQ(state.channel(0).releasing, c.releasing);
    EXPECT_FALSE(state.channel(0).key_on);
  }
}

TEST(OplState, RegistersReachTheOperatorsOfTheirChannels) {
  EXPECT_EQ(OplState::OperatorAt(0, 0x20), 0);   // channel 1's modulator
  EXPECT_EQ(OplState::OperatorAt(0, 0x43), 1);   // its carrier
  EXPECT_EQ(OplState::OperatorAt(0, 0x95), 17);  // channel 9's carrier
  EXPECT_EQ(OplState::OperatorAt(1, 0x88), 24);  // channel 13's modulator (offset 8)
  EXPECT_EQ(OplState::OperatorAt(0, 0x26), -1);  // no operator at offset 6
  EXPECT_EQ(OplState::OperatorAt(0, 0xB0), -1);
  for (int op = 0; op < 2 * OplState::kMelodicChannels; ++op) {
    EXPECT_EQ(
        OplState::OperatorAt(op / 18, static_cast<uint8_t>(0x60 + OplState::OperatorOffset(op))),
        op);
  }
  // The hi-hat is channel 8's modulator, the cymbal channel 9's carrier.
  EXPECT_EQ(OplState::OperatorsOf(OplState::kMelodicChannels + 4)[0], 14);
  EXPECT_EQ(OplState::OperatorsOf(OplState::kMelodicChannels + 3)[0], 17);
}

}  // namespace
}  // namespace kavo::sound
