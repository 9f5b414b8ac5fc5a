// The YM2612 and SN76489 of a log, rendered by libgme beside the player's own cores.
#include "driver/logs/log_player.h"
#include "driver/logs/log_writer.h"
#include "support/tone_strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::logs {
namespace {

using test::Gzip;
using test::VgmWriter;

constexpr size_t kSnField = 0x0C, kOpn2Field = 0x2C, kYm2608Field = 0x48;
constexpr uint32_t kSnClock = 3'579'545, kOpn2Clock = 7'670'454, kOpnaClock = 7'987'200;
constexpr uint32_t kDual = 1u << 30;

// A sine on a YM2612 channel (0 to 5): algorithm 7 with operator 4 alone at full level.
void Opn2Tone(VgmWriter& v, int ch, int fnum, int block, bool second = false, bool key = true) {
  const uint8_t cmd = static_cast<uint8_t>((ch < 3 ? 0x52 : 0x53) + (second ? 0x50 : 0));
  const auto reg = [&](int r, int value) {
    v.Cmd({cmd, static_cast<uint8_t>(r + ch % 3), static_cast<uint8_t>(value)});
  };
  for (int slot = 0; slot < 4; ++slot) {
    reg(0x30 + 4 * slot, 0x01);
    reg(0x40 + 4 * slot, slot == 3 ? 0x00 : 0x7F);
    reg(0x50 + 4 * slot, 0x1F);
    reg(0x60 + 4 * slot, 0x00);
    reg(0x70 + 4 * slot, 0x00);
    reg(0x80 + 4 * slot, 0x0F);
  }
  reg(0xB0, 0x07);
  reg(0xB4, 0xC0);
  reg(0xA4, block << 3 | fnum >> 8);
  reg(0xA0, fnum & 0xFF);
  if (!key) return;
  v.Cmd({static_cast<uint8_t>(0x52 + (second ? 0x50 : 0)), 0x28,
         static_cast<uint8_t>(0xF0 | (ch < 3 ? ch : ch + 1))});
}

double Opn2Hz(int fnum, int block) {
  return fnum * (kOpn2Clock / 144.0) * std::exp2(block) / (1 << 21);
}

// An SN76489 tone channel (0 to 2) at a period and attenuation.
void SnTone(VgmWriter& v, int ch, int period, int attenuation, bool second = false) {
  const uint8_t cmd = second ? 0x30 : 0x50;
  v.Cmd({cmd, static_cast<uint8_t>(0x80 | ch << 5 | (period & 0x0F))});
  v.Cmd({cmd, static_cast<uint8_t>(period >> 4)});
  v.Cmd({cmd, static_cast<uint8_t>(0x90 | ch << 5 | attenuation)});
}

double SnHz(int period) { return kSnClock / (32.0 * period); }

int KeyOf(double hz) { return static_cast<int>(std::lround(69 + 12 * std::log2(hz / 440))); }

std::vector<int16_t> Render(Player& player, size_t frames) {
  std::vector<int16_t> out(2 * frames);
  for (size_t done = 0; done < frames; done += 777) {
    player.Render(out.data() + 2 * done, std::min<size_t>(777, frames - done));
  }
  return out;
}

// The pitch of the left side by its rising zero crossings (interpolated), about its mean.
double Pitch(const std::vector<int16_t>& sound) {
  const size_t n = sound.size() / 2;
  double mean = 0;
  for (size_t i = 0; i < n; ++i) mean += sound[2 * i];
  mean /= static_cast<double>(n);
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < n; ++i) {
    const double a = sound[2 * (i - 1)] - mean, b = sound[2 * i] - mean;
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * Backend::kRateHz / (last - first) : 0.0;
}

int TrackNamed(Player& player, std::string_view cell) {
  for (int t = 0; t < player.channel_count(); ++t) {
    if (player.channel(t).cell == cell) return t;
  }
  return -1;
}

TEST(GmeChips, TonesHaveTheirRegistersPitchOnTheirTrack) {
  struct Case {
    std::string_view name;
    VgmWriter log;
    std::string_view cell;
    double hz;
    int volume;
  };
  const auto make = [](auto&& write) {
    VgmWriter v;
    v.Field(kSnField, kSnClock).Field(kOpn2Field, kOpn2Clock);
    write(v);
    v.Wait(44100).Wait(22050);
    return v;
  };
  const Case cases[] = {
      {"YM2612 FM1", make([](VgmWriter& v) { Opn2Tone(v, 0, 1083, 4); }), "YM2612 FM1",
       Opn2Hz(1083, 4), 127},
      {"YM2612 FM5, the second bank", make([](VgmWriter& v) { Opn2Tone(v, 4, 1288, 5); }),
       "YM2612 FM5", Opn2Hz(1288, 5), 127},
      {"SN76489 PSG1", make([](VgmWriter& v) { SnTone(v, 0, 254, 0); }), "SN76489 PSG1", SnHz(254),
       15},
      {"SN76489 PSG3", make([](VgmWriter& v) { SnTone(v, 2, 113, 4); }), "SN76489 PSG3", SnHz(113),
       11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player player;
    ASSERT_EQ(player.Load(c.log.Bytes()), LoadError::kNone);
    ASSERT_EQ(player.channel_count(), 11);  // SN76489 (the header's first), then YM2612
    Render(player, 4800);
    const std::vector<int16_t> sound = Render(player, 48000);
    EXPECT_NEAR(Pitch(sound), c.hz, c.hz * 0.005);
    const int track = TrackNamed(player, c.cell);
    ASSERT_GE(track, 0);
    for (int t = 0; t < player.channel_count(); ++t) {
      const ChannelState s = player.channel(t);
      if (t == track) {
        EXPECT_EQ(s.velocity[KeyOf(c.hz)], std::max(1, c.volume)) << s.cell;
        EXPECT_EQ(s.volume, c.volume);
        EXPECT_GT(s.level, 0.0f);
      } else {
        EXPECT_TRUE(s.held().none()) << s.cell;
      }
    }
  }
}

TEST(GmeChips, StatusShowsInstrumentPanReleaseDacAndNoise) {
  VgmWriter v;
  v.Field(kSnField, kSnClock).Field(kOpn2Field, kOpn2Clock);
  Opn2Tone(v, 0, 1083, 4);
  v.Cmd({0x52, 0xB0, 0x2C}).Cmd({0x52, 0xB4, 0x80});  // algorithm 4, feedback 5; left only
  v.Cmd({0x52, 0x2B, 0x80});                          // the DAC in place of FM6
  v.Cmd({0x50, 0xE4}).Cmd({0x50, 0xF3});              // white noise at attenuation 3
  v.Cmd({0x52, 0x8C, 0x05});                          // operator 4's release rate 5: 0.9 s
  v.Wait(4410).Cmd({0x52, 0x28, 0x00}).Wait(44100);   // FM1 off
  Player player;
  ASSERT_EQ(player.Load(v.Bytes()), LoadError::kNone);
  Render(player, 2400);
  const ChannelState fm1 = player.channel(TrackNamed(player, "YM2612 FM1"));
  EXPECT_EQ(fm1.instrument_name, "AL4 FB5");
  EXPECT_EQ(fm1.pan, 0);
  const ChannelState dac = player.channel(TrackNamed(player, "YM2612 DAC"));
  EXPECT_GT(dac.velocity[Player::kUnpitchedKey], 0);
  EXPECT_EQ(dac.instrument_name, "DAC");
  const ChannelState noise = player.channel(TrackNamed(player, "SN76489 NOISE"));
  EXPECT_GT(noise.velocity[Player::kUnpitchedKey], 0);
  EXPECT_EQ(noise.volume, 12);
  EXPECT_EQ(noise.instrument_name, "WHITE NOISE");
  Render(player, 2400 + 240);
  EXPECT_TRUE(player.channel(4).held().none());
  EXPECT_TRUE(player.channel(4).releasing[KeyOf(Opn2Hz(1083, 4))]);
  Render(player, 48000);
  EXPECT_FALSE(player.channel(4).releasing.any()) << "the release has ended";
}

// FM1 at 440 Hz on a YM2612 and PSG2 at 660 Hz on an SN76489 (or on a second YM2612 or SN76489
// of a dual pair, or beside a YM2608 of our own).
struct TwoTones {
  std::string_view name;
  std::vector<uint8_t> file;
  std::string_view low, high;  // the tracks
  int high_track = -1;         // for the second chip of a pair, whose cells are the first's
};

std::vector<TwoTones> TwoToneLogs() {
  VgmWriter kinds;
  kinds.Field(kSnField, kSnClock).Field(kOpn2Field, kOpn2Clock);
  Opn2Tone(kinds, 0, 1083, 4);
  SnTone(kinds, 1, 170, 0);
  kinds.Wait(44100);
  VgmWriter opn2s;
  opn2s.Field(kOpn2Field, kOpn2Clock | kDual);
  Opn2Tone(opn2s, 0, 1083, 4);
  Opn2Tone(opn2s, 1, 1624, 4, true);
  opn2s.Wait(44100);
  VgmWriter sns;
  sns.Field(kSnField, kSnClock | kDual);
  SnTone(sns, 0, 254, 0);
  SnTone(sns, 1, 170, 0, true);
  sns.Wait(44100);
  VgmWriter opna;  // the YM2608's SSG A at 440 Hz (period 142 at 998,400 Hz)
  opna.Field(kSnField, kSnClock).Field(kYm2608Field, kOpnaClock);
  opna.Cmd({0x56, 0x00, 142}).Cmd({0x56, 0x01, 0}).Cmd({0x56, 0x07, 0x3E}).Cmd({0x56, 0x08, 15});
  SnTone(opna, 1, 170, 0);
  opna.Wait(44100);
  return {
      {"YM2612 and SN76489", kinds.Bytes(), "YM2612 FM1", "SN76489 PSG2"},
      {"two YM2612", opn2s.Bytes(), "YM2612 FM1", "YM2612 FM2", 7 + 1},
      {"two SN76489", sns.Bytes(), "SN76489 PSG1", "SN76489 PSG2", 4 + 1},
      {"YM2608 and SN76489", opna.Bytes(), "YM2608 SSG1", "SN76489 PSG2"},
  };
}

TEST(GmeChips, BothChipsSoundAndAMuteSilencesItsVoiceAlone) {
  for (const TwoTones& c : TwoToneLogs()) {
    SCOPED_TRACE(c.name);
    Player player;
    ASSERT_EQ(player.Load(c.file), LoadError::kNone);
    const int low = TrackNamed(player, c.low);
    const int high = c.high_track >= 0 ? c.high_track : TrackNamed(player, c.high);
    EXPECT_EQ(player.channel(high).cell, c.high);
    ASSERT_GE(low, 0);
    ASSERT_GE(high, 0);
    Render(player, 2400);
    const std::vector<int16_t> both = Render(player, 9600);
    const double low_both = kavo::test::Strength(both, 440),
                 high_both = kavo::test::Strength(both, 658);
    EXPECT_GT(low_both, 0.005);
    EXPECT_GT(high_both, 0.005);
    EXPECT_GT(player.channel(low).held().count(), 0u);
    EXPECT_GT(player.channel(high).held().count(), 0u);
    for (const int muted : {low, high}) {
      player.SetMuted(low, muted == low);
      player.SetMuted(high, muted == high);
      Render(player, 480);
      const std::vector<int16_t> one = Render(player, 9600);
      const double low_one = kavo::test::Strength(one, 440),
                   high_one = kavo::test::Strength(one, 658);
      if (muted == low) {
        EXPECT_LT(low_one, low_both / 20);
        EXPECT_GT(high_one, high_both / 2);
      } else {
        EXPECT_LT(high_one, high_both / 20);
        EXPECT_GT(low_one, low_both / 2);
      }
    }
  }
}

// Silence, then the SN76489's PSG1 (or the YM2612's FM1) keyed on at `on` ticks; looping from
// the start, 0.2 s long.
std::vector<uint8_t> KeyOnAt(uint16_t on, bool opn2) {
  VgmWriter v;
  v.Field(kSnField, kSnClock).Field(kOpn2Field, kOpn2Clock);
  if (opn2) {
    Opn2Tone(v, 0, 1083, 4, false, false);
    v.Loop().Cmd({0x52, 0x28, 0x00}).Wait(on).Cmd({0x52, 0x28, 0xF0});
  } else {
    v.Loop().Cmd({0x50, 0x9F}).Cmd({0x50, 0x80 | 14}).Cmd({0x50, 15});  // period 254, silent
    v.Wait(on).Cmd({0x50, 0x90});
  }
  v.Wait(static_cast<uint16_t>(8820 - on));
  return v.Bytes();
}

// The first frame from `from` where the sound is more than quiet.
size_t SoundStarts(const std::vector<int16_t>& sound, size_t from) {
  for (size_t i = from; i < sound.size() / 2; ++i) {
    if (std::abs(sound[2 * i]) > 1000) return i;
  }
  return sound.size() / 2;
}

TEST(GmeChips, TheSoundKeepsInStepWithTheLog) {
  constexpr size_t kOn = 4800, kPass = 9600, kFewMs = 144;  // 3 ms
  for (const bool opn2 : {false, true}) {
    SCOPED_TRACE(opn2 ? "YM2612" : "SN76489");
    Player player;
    ASSERT_EQ(player.Load(KeyOnAt(4410, opn2)), LoadError::kNone);
    const std::vector<int16_t> sound = Render(player, 3 * kPass);
    for (size_t pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE(pass);
      const size_t at = SoundStarts(sound, pass * kPass + kOn - 2 * kFewMs);
      EXPECT_GE(at, pass * kPass + kOn);
      EXPECT_LT(at, pass * kPass + kOn + kFewMs);
    }
    // Restarted, it plays as from the load.
    player.Restart();
    EXPECT_EQ(Render(player, kPass),
              std::vector<int16_t>(sound.begin(), sound.begin() + 2 * kPass));
    // Fast forward plays four song frames an output frame.
    player.Restart();
    player.SetFastForward(true);
    const std::vector<int16_t> fast = Render(player, kPass);
    const size_t at = SoundStarts(fast, 0);
    EXPECT_GE(at, kOn / 4);
    EXPECT_LT(at, kOn / 4 + kFewMs);
    EXPECT_NEAR(SoundStarts(fast, kPass / 4 + kOn / 8), kPass / 4 + at, 1);
  }
}

// A tenth of a second of silence, then the loop: a tone for 0.2 s and silence for 0.3 s.
std::vector<uint8_t> ToneAtTheLoopsStart(bool opn2) {
  VgmWriter v;
  v.Field(kSnField, kSnClock).Field(kOpn2Field, kOpn2Clock);
  if (opn2) Opn2Tone(v, 0, 1083, 4, false, false);
  v.Wait(4410).Loop();
  if (opn2) {
    v.Cmd({0x52, 0x28, 0xF0}).Wait(8820).Cmd({0x52, 0x28, 0x00});
  } else {
    SnTone(v, 0, 254, 0);
    v.Wait(8820).Cmd({0x50, 0x9F});
  }
  v.Wait(13230);
  return v.Bytes();
}

// Played once, a log with a loop point ends with its tail: libgme's chips, which play the loop
// on by themselves, do not start it again there; nor when play once is set while it plays, in
// its first pass or a later one, where they play on from where the log is.
TEST(GmeChips, PlayedOnceTheTailHasNoRestartOfTheLoop) {
  struct Case {
    std::string_view name;
    size_t set_at;  // the frame play once is set at; 0: before the load
    size_t end;     // the frame the log ends at
  };
  const Case cases[] = {
      {"played once from the start", 0, 28800},
      {"set in the first pass's tone", 9600, 28800},
      {"set in the second pass's tone", 28800 + 4800, 28800 + 24000},
  };
  PlayerSettings once;
  once.loops_before_fade = PlayerSettings::kPlayOnce;
  for (const bool opn2 : {false, true}) {
    const double hz = opn2 ? Opn2Hz(1083, 4) : SnHz(254);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(opn2 ? "YM2612, " : "SN76489, ") + std::string(c.name));
      Player player;
      if (c.set_at == 0) player.SetSettings(once);
      ASSERT_EQ(player.Load(ToneAtTheLoopsStart(opn2)), LoadError::kNone);
      size_t at = c.set_at ? c.set_at : 9600;
      Render(player, at);
      if (c.set_at) player.SetSettings(once);
      EXPECT_GT(kavo::test::Strength(Render(player, 2400), hz), 0.01) << "the tone plays on";
      at += 2400;
      Render(player, c.end + 100 - at);
      EXPECT_EQ(player.status().state, PlayState::kStopped);
      const std::vector<int16_t> tail = Render(player, Player::kTailFrames);
      EXPECT_LT(kavo::test::Strength(tail, hz), 0.0005);
    }
  }
}

TEST(GmeChips, VgzAndVgmRenderTheSameSamples) {
  const std::vector<uint8_t> vgm = TwoToneLogs().front().file;
  Player a, b;
  ASSERT_EQ(a.Load(vgm), LoadError::kNone);
  ASSERT_EQ(b.Load(Gzip(vgm)), LoadError::kNone);
  const std::vector<int16_t> plain = Render(a, 9600);
  EXPECT_EQ(Render(b, 9600), plain);
  EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](int16_t v) { return v != 0; }));
}

}  // namespace
}  // namespace kavo::logs
