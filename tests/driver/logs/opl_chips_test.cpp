// The OPL chips of a log through AdPlug's emulator: VGM logs for the YM3812, YMF262, YM3526,
// Y8950 and a dual YM3812 with known notes, each heard at its pitch on its own track, and muted.
#include "demogen/opl_writer.h"
#include "driver/logs/log_player.h"
#include "driver/logs/log_writer.h"
#include "support/tone_strength.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kavo::logs {
namespace {

using test::VgmWriter;

constexpr uint32_t kOpl2Clock = 3'579'545, kOpl3Clock = 14'318'180;
constexpr uint32_t kDualChip = 0x40000000;  // a clock field's bit 30

// A sine on channel c, keyed on at key.
void Sine(VgmWriter& v, uint8_t cmd, int c, int key) {
  for (const auto& regs : {demo::SineVoice(c, 5), demo::OplKey(c, key, true)}) {
    for (const auto& [reg, value] : regs) v.Cmd({cmd, reg, value});
  }
}

// A voice of a log: the VGM command that writes its chip, its channel, its key; the track it
// shows on and the pitch it is heard at.
struct Voice {
  uint8_t cmd;
  int channel, key;
  int track;
  double hz;
};

struct Case {
  std::string_view name;
  size_t clock_field;
  uint32_t clock_hz;
  int tracks;
  std::vector<Voice> voices;
};

const Case kCases[] = {
    {"YM3812", 0x50, kOpl2Clock, 14, {{0x5A, 0, 57, 0, 220.0}, {0x5A, 4, 64, 4, 329.63}}},
    {"YMF262: a channel of each bank",
     0x5C,
     kOpl3Clock,
     23,
     {{0x5E, 1, 57, 1, 220.0}, {0x5F, 2, 69, 11, 440.0}}},
    {"YM3526", 0x54, kOpl2Clock, 14, {{0x5B, 8, 60, 8, 261.63}}},
    {"Y8950's FM part", 0x58, kOpl2Clock, 14, {{0x5C, 3, 67, 3, 392.0}}},
    {"two YM3812s",
     0x50,
     kOpl2Clock | kDualChip,
     28,
     {{0x5A, 0, 57, 0, 220.0}, {0xAA, 0, 64, 14, 329.63}}},
};

// The voices held for 3 s; an OPL3 in its OPL3 mode.
std::vector<uint8_t> Log(const Case& c) {
  VgmWriter v;
  v.Field(c.clock_field, c.clock_hz);
  if (c.clock_field == 0x5C) v.Cmd({0x5F, 0x05, 0x01});
  for (const Voice& voice : c.voices) Sine(v, voice.cmd, voice.channel, voice.key);
  for (int i = 0; i < 3; ++i) v.Wait(44100);
  return v.Bytes();
}

std::vector<int16_t> Render(Player& player, double seconds) {
  std::vector<int16_t> out(static_cast<size_t>(seconds * Backend::kRateHz) * 2);
  for (size_t done = 0; done < out.size() / 2; done += 960) {
    player.Render(out.data() + done * 2, std::min<size_t>(960, out.size() / 2 - done));
  }
  return out;
}

TEST(OplChips, EachNoteIsHeardAtItsPitchOnItsTrackAndMutedAlone) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Player player;
    ASSERT_EQ(player.Load(Log(c)), LoadError::kNone);
    ASSERT_EQ(player.channel_count(), c.tracks);
    const auto sound = Render(player, 0.6);
    for (int t = 0; t < player.channel_count(); ++t) {
      int key = -1;
      for (const Voice& n : c.voices) key = n.track == t ? n.key : key;
      const auto held = player.channel(t).held();
      EXPECT_EQ(held.count(), key >= 0 ? 1u : 0u) << t;
      if (key >= 0) {
        EXPECT_TRUE(held[key]) << t;
      }
    }
    for (const Voice& n : c.voices) {
      EXPECT_GT(kavo::test::Strength(sound, n.hz), 0.01) << n.hz;
      EXPECT_NEAR(kavo::test::PeakHz(sound, n.hz), n.hz, n.hz * 0.005);
    }
    // The first note's track muted: its tone goes, the others stay.
    player.SetMuted(c.voices[0].track, true);
    Render(player, 0.1);
    const auto muted = Render(player, 0.5);
    EXPECT_LT(kavo::test::Strength(muted, c.voices[0].hz),
              kavo::test::Strength(sound, c.voices[0].hz) / 20);
    EXPECT_TRUE(player.channel(c.voices[0].track).held().none());
    for (size_t i = 1; i < c.voices.size(); ++i) {
      EXPECT_GT(kavo::test::Strength(muted, c.voices[i].hz), 0.01);
    }
  }
}

// S98's YMF262 device (type 9): its bank 1 is the device's second command (port 1).
TEST(OplChips, AnS98Ymf262PlaysItsSecondBank) {
  test::S98Writer s;
  s.devices = {{9, kOpl3Clock, 0}};
  s.Cmd({0x01, 0x05, 0x01});
  for (const auto& regs : {demo::SineVoice(0, 5), demo::OplKey(0, 69, true)}) {
    for (const auto& [reg, value] : regs) s.Cmd({0x01, reg, value});
  }
  for (int i = 0; i < 100; ++i) s.Cmd({0xFF});  // 1 s of 10 ms syncs
  Player player;
  ASSERT_EQ(player.Load(s.Bytes()), LoadError::kNone);
  ASSERT_EQ(player.channel_count(), 23);
  const auto sound = Render(player, 0.5);
  EXPECT_EQ(player.channel(9).velocity[69], 127);
  EXPECT_TRUE(player.channel(0).held().none());
  EXPECT_NEAR(kavo::test::PeakHz(sound, 440.0), 440.0, 440.0 * 0.005);
}

}  // namespace
}  // namespace kavo::logs
