#include "driver/logs/log_player.h"

#include "driver/formats.h"
#include "driver/logs/fake_chip.h"
#include "driver/logs/log_writer.h"
#include "driver/logs/logs_family_traits.h"
#include "driver/logs/logs_format.h"
#include "support/tone_strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace kavo::logs {
namespace {

using test::FakeChip;
using test::Gzip;
using test::S98Writer;
using test::VgmWriter;

constexpr size_t kYm2608Field = 0x48, kYm2203Field = 0x44, kYm2151Field = 0x30;
constexpr uint32_t kOpnaClock = 7'987'200;

class LogPlayerTest : public testing::Test {
 protected:
  void Load(const std::vector<uint8_t>& file, PlayerSettings settings = {}) {
    player_.SetSettings(settings);
    ASSERT_EQ(player_.Load(file), LoadError::kNone);
  }
  // Renders in blocks of an odd size, so that no write falls on a block's edge by chance.
  std::vector<int16_t> Render(size_t frames, size_t block = 777) {
    std::vector<int16_t> out(frames * 2);
    for (size_t done = 0; done < frames; done += block) {
      player_.Render(out.data() + done * 2, std::min(block, frames - done));
    }
    return out;
  }

  std::vector<FakeChip*> chips_;
  Player player_{[this](const LogChip& c) {
    auto chip = std::make_unique<FakeChip>(c.clock_hz);
    chips_.push_back(chip.get());
    return chip;
  }};
};

TEST_F(LogPlayerTest, WritesReachTheChipAtTheirFrames) {
  VgmWriter v;
  v.Field(kYm2608Field, kOpnaClock);
  std::vector<uint8_t> block;
  test::Append32(block, 0x40000);
  test::Append32(block, 0x40);
  block.insert(block.end(), {0xAB, 0xCD});
  v.Cmd({0x56, 0x00, 60}).Wait(44100).Block(0x81, block).Cmd({0x57, 0x20, 0x01});
  v.Cmd({0x7F}).Cmd({0x56, 0x00, 0});  // 16 samples: 17.4 frames
  Load(v.Bytes());
  Render(60000);
  ASSERT_EQ(chips_.size(), 1u);
  EXPECT_EQ(chips_[0]->clock_hz, kOpnaClock);
  const std::vector<FakeChip::Written>& w = chips_[0]->writes;
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(w.front(), (FakeChip::Written{0, 0, 0x00, 60}));
  EXPECT_EQ(w[w.size() - 2], (FakeChip::Written{48000, 1, 0x20, 0x01}));
  EXPECT_EQ(w.back(), (FakeChip::Written{48017, 0, 0x00, 0}));
  // The ADPCM image goes in through the memory-data register, before the write after it.
  std::vector<uint8_t> data;
  for (const auto& x : w) {
    if (x.port == 1 && x.reg == 0x08) {
      EXPECT_EQ(x.frame, 48000u);
      data.push_back(x.value);
    }
  }
  EXPECT_EQ(data, (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST_F(LogPlayerTest, S98SyncsFollowItsTimer) {
  S98Writer s;
  s.numerator = 1;
  s.denominator = 60;
  s.devices = {{2, 3'993'600, 0}, {4, kOpnaClock, 0}};
  s.Cmd({0x00, 0x00, 60}).Cmd({0xFF}).Cmd({0x03, 0x01, 61}).Cmd({0xFE, 0x00}).Cmd({0x02, 0x01, 0});
  Load(s.Bytes());
  Render(4000);
  ASSERT_EQ(chips_.size(), 2u);
  EXPECT_EQ(chips_[0]->writes, (std::vector<FakeChip::Written>{{0, 0, 0x00, 60}}));
  EXPECT_EQ(chips_[1]->writes,
            (std::vector<FakeChip::Written>{{800, 1, 0x01, 61}, {800 * 3, 0, 0x01, 0}}));
}

// A note held from the start; the loop (0.1 s into the log) changes it and lasts 0.5 s.
std::vector<uint8_t> LoopingVgm() {
  VgmWriter v;
  v.Field(kYm2608Field, kOpnaClock);
  v.Cmd({0x56, 0x00, 60}).Wait(4410).Loop().Cmd({0x56, 0x00, 72}).Wait(22050);
  return v.Bytes();
}

TEST_F(LogPlayerTest, LoopsAreCountedThenTheFadeEndsTheSong) {
  PlayerSettings settings;
  settings.loops_before_fade = 2;
  Load(LoopingVgm(), settings);
  EXPECT_TRUE(player_.status().loops);
  Render(4800 + 24000 + 100);
  EXPECT_EQ(player_.status().loop_count, 1);
  EXPECT_FALSE(player_.status().fading);
  // The loop's write again, a pass of 24,000 frames after the first.
  std::vector<uint64_t> at;
  for (const auto& w : chips_[0]->writes) {
    if (w.value == 72) at.push_back(w.frame);
  }
  EXPECT_EQ(at, (std::vector<uint64_t>{4800, 4800 + 24000}));
  Render(24000);
  EXPECT_EQ(player_.status().loop_count, 2);
  EXPECT_TRUE(player_.status().fading);
  const auto fade =
      Render(static_cast<size_t>((Backend::kAutoFadeSeconds + 0.1) * Backend::kRateHz));
  EXPECT_TRUE(player_.TakeFinished());
  EXPECT_EQ(player_.status().state, PlayState::kStopped);
  EXPECT_GT(kavo::test::Strength({fade.begin(), fade.begin() + 9600}, 523.25), 0.01);
  EXPECT_LT(kavo::test::Strength({fade.end() - 960, fade.end()}, 523.25), 0.001);
}

TEST_F(LogPlayerTest, VgmsLoopModifierAndBaseSetThePassesBeforeTheFade) {
  struct Case {
    std::string_view name;
    uint8_t modifier, base;
    int setting, passes;
  };
  const Case cases[] = {
      {"as set", 0x00, 0, 2, 2},
      {"a modifier of 20h doubles them", 0x20, 0, 2, 4},
      {"a base of 1 takes one off", 0x10, 1, 3, 2},
      {"a base of -1 adds one", 0x00, 0xFF, 2, 3},
      {"never fewer than one", 0x08, 5, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VgmWriter v;
    v.Field(kYm2608Field, kOpnaClock).Field(0x7C, c.base << 16 | c.modifier << 24);
    v.Cmd({0x56, 0x00, 60}).Wait(4410).Loop().Cmd({0x56, 0x00, 72}).Wait(22050);
    PlayerSettings settings;
    settings.loops_before_fade = c.setting;
    Load(v.Bytes(), settings);
    Render(4800 + 100);
    for (int pass = 1; pass <= c.passes; ++pass) {
      Render(24000);  // a pass of the loop
      ASSERT_EQ(player_.status().loop_count, pass);
      EXPECT_EQ(player_.status().fading, pass == c.passes) << "after pass " << pass;
    }
  }
}

TEST_F(LogPlayerTest, VgmsVolumeModifierScalesTheSound) {
  struct Case {
    std::string_view name;
    uint8_t modifier;
    double gain;
  };
  const auto peak = [this](uint8_t modifier) {
    VgmWriter v;
    v.Field(kYm2608Field, kOpnaClock).Field(0x7C, modifier);
    v.Cmd({0x56, 0x00, 69}).Wait(4410);
    Load(v.Bytes());
    const std::vector<int16_t> out = Render(4000);
    return *std::max_element(out.begin(), out.end());
  };
  const double plain = peak(0);
  ASSERT_GT(plain, 1000);
  for (const Case& c : {Case{"20h: twice", 0x20, 2.0}, Case{"E0h: half", 0xE0, 0.5},
                        Case{"C1h: a quarter", 0xC1, 0.25}, Case{"10h: 2 ^ 0.5", 0x10, 1.41421}}) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(peak(c.modifier) / plain, c.gain, 0.01);
  }
}

TEST_F(LogPlayerTest, ALogWithoutLoopOrSetToPlayOncePlaysOnceAndEnds) {
  struct Case {
    std::string_view name;
    std::vector<uint8_t> file;
    int loops_before_fade;
    size_t end_frame;
  };
  VgmWriter once;
  once.Field(kYm2608Field, kOpnaClock).Cmd({0x56, 0x00, 60}).Wait(4410);
  const Case cases[] = {
      {"no loop point", once.Bytes(), 2, 4800},
      {"played once", LoopingVgm(), PlayerSettings::kPlayOnce, 4800 + 24000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerSettings settings;
    settings.loops_before_fade = c.loops_before_fade;
    Load(c.file, settings);
    Render(c.end_frame + 100);
    EXPECT_EQ(player_.status().state, PlayState::kStopped);
    EXPECT_EQ(player_.status().loop_count, 0);
    EXPECT_FALSE(player_.TakeFinished());  // the tail is still going
    Render(Player::kTailFrames);
    EXPECT_TRUE(player_.TakeFinished());
    // The note the log leaves held stops with the tail.
    EXPECT_TRUE(player_.channel(0).held().none());
    const auto after = Render(4800);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t v) { return v == 0; }));
  }
}

TEST_F(LogPlayerTest, TracksRunOverTheChipsAndMutesReachThem) {
  VgmWriter v;
  v.Field(kYm2608Field, kOpnaClock).Field(kYm2203Field, 3'993'600);
  // YM2203 (the first chip, by the header's order): keys 60 and 64; YM2608: key 67 on channel 1.
  v.Cmd({0x55, 0x00, 60}).Cmd({0x55, 0x01, 64}).Cmd({0x56, 0x01, 67}).Cmd({0x56, 0x11, 90});
  v.Wait(44100);
  Load(v.Bytes());
  ASSERT_EQ(player_.channel_count(), 6);
  player_.Solo(4);  // the YM2608's channel 1
  EXPECT_EQ(chips_[0]->muted, (std::array<bool, 3>{true, true, true}));
  EXPECT_EQ(chips_[1]->muted, (std::array<bool, 3>{true, false, true}));
  const auto sound = Render(9600);
  EXPECT_GT(kavo::test::Strength(sound, 392.0), 0.02);
  // Below the 392 Hz tone's own leakage into the window.
  EXPECT_LT(kavo::test::Strength(sound, 261.6), 0.005);
  EXPECT_LT(kavo::test::Strength(sound, 329.6), 0.005);

  const ChannelState g = player_.channel(4);
  EXPECT_EQ(g.velocity[67], 90);
  EXPECT_EQ(g.pan, 64);
  EXPECT_EQ(g.volume, 90);
  EXPECT_EQ(g.instrument_name, "FM");
  EXPECT_EQ(g.cell, "FAKE FM2");
  EXPECT_FALSE(g.muted);
  EXPECT_TRUE(player_.channel(0).muted);
  EXPECT_TRUE(player_.channel(0).held().none()) << "a muted track shows no note";
  // Restarting keeps the mutes, though the chips are reset.
  player_.Restart();
  EXPECT_EQ(chips_[0]->muted, (std::array<bool, 3>{true, true, true}));
  EXPECT_EQ(chips_[1]->muted, (std::array<bool, 3>{true, false, true}));
}

TEST_F(LogPlayerTest, ChannelsShowKeysReleasesAndPeaks) {
  VgmWriter v;
  v.Field(kYm2608Field, kOpnaClock);
  v.Cmd({0x56, 0x00, 69}).Cmd({0x56, 0x02, 50}).Wait(4410).Cmd({0x56, 0x00, 0}).Wait(44100);
  Load(v.Bytes());
  Render(960);
  ChannelState c = player_.channel(0);
  EXPECT_EQ(c.held().count(), 1u);
  EXPECT_EQ(c.velocity[69], 100);
  EXPECT_EQ(c.pan, 0);
  EXPECT_TRUE(c.used);
  EXPECT_EQ(player_.channel(2).pan, 127);
  EXPECT_FALSE(player_.channel(1).used);
  const auto peaks = player_.TakeNoteOnPeaks();
  EXPECT_EQ(peaks[0], 100);
  EXPECT_EQ(peaks[1], 0);
  EXPECT_EQ(peaks[2], 100);
  Render(4800);
  c = player_.channel(0);
  EXPECT_EQ(c.held().count(), 0u);
  EXPECT_TRUE(c.releasing[69]);
}

TEST_F(LogPlayerTest, VgzAndVgmRenderTheSameSamples) {
  const std::vector<uint8_t> vgm = LoopingVgm();
  Load(vgm);
  const auto plain = Render(48000);
  Load(Gzip(vgm));
  EXPECT_EQ(Render(48000), plain);
}

TEST_F(LogPlayerTest, InfoLinesCarryTheTags) {
  VgmWriter v;
  v.Field(kYm2608Field, kOpnaClock).Wait(100);
  v.gd3 = {u"", u"タイトル", u"Game", u"", u"NEC PC-9801", u"", u"Author", u""};
  Load(v.Bytes());
  const std::vector<InfoText> info = player_.Info();
  ASSERT_EQ(info.size(), 5u);
  EXPECT_EQ(info[0].text, "タイトル");
  EXPECT_EQ(info[1].text, "Game");
  EXPECT_EQ(info[2].text, "NEC PC-9801");
  EXPECT_EQ(info[3].text, "Author");
  EXPECT_EQ(info[4].text, "YM2608 7.987 MHz");
}

TEST(LogFamily, RefusesLogsItCannotPlay) {
  VgmWriter v;
  v.Field(kYm2608Field, kOpnaClock).Wait(100);
  Player none([](const LogChip&) { return std::unique_ptr<sound::Chip>(); });
  EXPECT_EQ(none.Load(v.Bytes()), LoadError::kBrokenModule);
  VgmWriter opm;
  opm.Field(kYm2608Field, kOpnaClock).Field(kYm2151Field, 3'579'545).Wait(100);
  Player cores;
  EXPECT_EQ(cores.Load(opm.Bytes()), LoadError::kBrokenModule);
  EXPECT_FALSE(cores.status().loaded);
  EXPECT_EQ(none.Load(std::vector<uint8_t>{1, 2, 3}), LoadError::kBrokenModule);
  EXPECT_FALSE(none.status().loaded);
}

TEST(LogFamily, TheFormatTableKnowsLogs) {
  VgmWriter v;
  v.Field(kYm2608Field, kOpnaClock).Wait(100);
  v.gd3 = {u"Title"};
  S98Writer s;
  s.tag = "[S98]title=Theme\n";
  VgmWriter opm;
  opm.Field(kYm2151Field, 3'579'545).Wait(100);
  VgmWriter opn2;  // libgme's to play
  opn2.Field(0x2C, 7'670'454).Wait(100);
  VgmWriter opll;  // which libgme 0.6.3 cannot play
  opll.Field(0x10, 3'579'545).Wait(100);
  VgmWriter opl2;  // AdPlug's emulator plays it
  opl2.Field(0x50, 3'579'545).Wait(100);
  struct Case {
    std::string_view name;
    std::string_view file_name;
    std::vector<uint8_t> bytes;
    std::optional<std::string> title;
    std::string why_not;
  };
  const Case cases[] = {
      {"VGM", "a.bin", v.Bytes(), "Title", ""},
      {"VGZ by content", "a.bin", Gzip(v.Bytes()), "Title", ""},
      {"S98", "a.s98", s.Bytes(), "Theme", ""},
      {"libgme's chip", "a.vgm", opn2.Bytes(), "", ""},
      {"a chip libgme lacks", "a.vgm", opll.Bytes(), "",
       "VGM needs the YM2413, which KAVO cannot play"},
      {"an OPL2", "a.vgm", opl2.Bytes(), "", ""},
      {"a chip KAVO has no way to play", "a.vgm", opm.Bytes(), "",
       "VGM needs the YM2151, which KAVO cannot play"},
      {"damaged, by name",
       "a.vgz",
       {0x1F, 0x8B, 8, 0},
       std::nullopt,
       "a VGZ file whose compressed data is damaged or too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Format& f = FormatOf(c.file_name, c.bytes);
    EXPECT_EQ(f.name, "register log");
    EXPECT_EQ(f.title(c.bytes), c.title);
    EXPECT_EQ(f.why_not(c.bytes), c.why_not);
  }
}

TEST(LogFamily, PlaysTheOpnaCoreWithKeysOnItsTracks) {
  VgmWriter v;
  v.Field(kYm2608Field, kOpnaClock);
  // FM 1: A4 (F-number 1040, block 4 at 55,466 Hz) keyed on all four operators; SSG A: A4 (tone
  // period 142 at the SSG's 998,400 Hz), tone only, level 15. Both off after 0.1 s.
  v.Cmd({0x56, 0xA4, 0x24}).Cmd({0x56, 0xA0, 0x10}).Cmd({0x56, 0x28, 0xF0});
  v.Cmd({0x56, 0x00, 142}).Cmd({0x56, 0x01, 0}).Cmd({0x56, 0x07, 0x3E}).Cmd({0x56, 0x08, 15});
  v.Wait(4410).Cmd({0x56, 0x28, 0x00}).Cmd({0x56, 0x08, 0}).Wait(44100);
  Player player;
  ASSERT_EQ(player.Load(v.Bytes()), LoadError::kNone);
  const int tracks = player.channel_count();
  int ssg1 = -1;
  for (int t = 0; t < tracks; ++t) {
    if (player.channel(t).cell == "YM2608 SSG1") ssg1 = t;
  }
  ASSERT_EQ(player.channel(0).cell, "YM2608 FM1");
  ASSERT_GE(ssg1, 0);
  std::vector<int16_t> out(2 * 2400);
  player.Render(out.data(), 2400);
  EXPECT_GT(player.channel(0).velocity[69], 0);
  EXPECT_GT(player.channel(ssg1).velocity[69], 0);
  for (int t = 1; t < tracks; ++t) {
    if (t != ssg1) {
      EXPECT_TRUE(player.channel(t).held().none()) << t;
    }
  }
  for (int i = 0; i < 3; ++i) player.Render(out.data(), 2400);
  EXPECT_EQ(player.channel(0).velocity[69], 0);
  EXPECT_EQ(player.channel(ssg1).velocity[69], 0);
  EXPECT_EQ(player.Info().back().text, "YM2608 7.987 MHz");
}

TEST(LogFamily, TracksAreLabelledWithTheirChipsChannelNames) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<size_t, uint32_t>> clocks;  // header field, clock
    std::vector<std::string_view> labels;
  };
  constexpr uint32_t kDual = 1u << 30;
  const Case cases[] = {
      {"YM2608",
       {{kYm2608Field, kOpnaClock}},
       {"FM1", "FM2", "FM3", "FM4", "FM5", "FM6", "SG1", "SG2", "SG3", "RHY", "ADP"}},
      {"a dual YM2203: the second in lower case",
       {{kYm2203Field, kOpnaClock / 2 | kDual}},
       {"FM1", "FM2", "FM3", "SG1", "SG2", "SG3", "fm1", "fm2", "fm3", "sg1", "sg2", "sg3"}},
      {"AY-3-8910", {{0x74, 1'789'773}}, {"SQ1", "SQ2", "SQ3"}},
      {"SN76489 and YM2612",
       {{0x0C, 3'579'545}, {0x2C, 7'670'454}},
       {"SQ1", "SQ2", "SQ3", "NOI", "FM1", "FM2", "FM3", "FM4", "FM5", "FM6", "DAC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VgmWriter v;
    for (const auto& [field, clock] : c.clocks) v.Field(field, clock);
    v.Wait(100);
    Player player;
    ASSERT_EQ(player.Load(v.Bytes()), LoadError::kNone);
    ASSERT_EQ(player.channel_count(), static_cast<int>(c.labels.size()));
    for (size_t t = 0; t < c.labels.size(); ++t) {
      EXPECT_EQ(player.channel_label(static_cast<int>(t)), c.labels[t]) << t;
    }
    EXPECT_EQ(player.channel_label(player.channel_count()), "");
  }
}

// SSG A at 440 Hz and SSG B at 660 Hz (tone periods 142 and 95 at 998,400 Hz), tone only, level
// 15, for two seconds.
std::vector<uint8_t> TwoSsgTones() {
  VgmWriter v;
  v.Field(kYm2608Field, kOpnaClock);
  v.Cmd({0x56, 0x00, 142}).Cmd({0x56, 0x02, 95}).Cmd({0x56, 0x07, 0x3C});
  v.Cmd({0x56, 0x08, 15}).Cmd({0x56, 0x09, 15}).Wait(44100).Wait(44100);
  return v.Bytes();
}

TEST(LogFamily, MutingAnOpnaTrackSilencesItAlone) {
  Player player;
  ASSERT_EQ(player.Load(TwoSsgTones()), LoadError::kNone);
  int ssg2 = -1;
  for (int t = 0; t < player.channel_count(); ++t) {
    if (player.channel(t).cell == "YM2608 SSG2") ssg2 = t;
  }
  ASSERT_GE(ssg2, 0);
  const auto render = [&player](size_t frames) {
    std::vector<int16_t> out(2 * frames);
    player.Render(out.data(), frames);
    return out;
  };
  std::vector<int16_t> both = render(9600);
  EXPECT_GT(kavo::test::Strength(both, 440), 0.005);
  EXPECT_GT(kavo::test::Strength(both, 660), 0.005);
  player.SetMuted(ssg2, true);
  render(480);
  const std::vector<int16_t> one = render(9600);
  EXPECT_GT(kavo::test::Strength(one, 440), 0.005);
  EXPECT_LT(kavo::test::Strength(one, 660), kavo::test::Strength(both, 660) / 20);
}

// The strength of a tone on one side of stereo sound.
double SideStrength(const std::vector<int16_t>& sound, int side, double hz) {
  std::vector<int16_t> one(sound.size());
  for (size_t i = 0; i < sound.size(); ++i) one[i] = sound[i - i % 2 + static_cast<size_t>(side)];
  return kavo::test::Strength(one, hz);
}

TEST(LogFamily, S98DevicePanWiresAMonoChipsSides) {
  struct Case {
    std::string_view name;
    uint32_t pan;
    bool a_left, a_right, b_left, b_right;  // SSG A (440 Hz), SSG B (660 Hz) heard there
  };
  const Case cases[] = {
      {"no pan", 0x00, true, true, true, true},
      {"every left muted", 0x15, false, true, false, true},
      {"A left, B right", 0x06, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An AY-3-8910 at 1,789,773 Hz: tone periods 254 and 169 (440.4 and 661.9 Hz), level 15,
    // for two seconds of 10 ms syncs.
    S98Writer s;
    s.devices = {{15, 1'789'773, c.pan}};
    s.Cmd({0x00, 0x00, 254}).Cmd({0x00, 0x02, 169}).Cmd({0x00, 0x07, 0x3C});
    s.Cmd({0x00, 0x08, 15}).Cmd({0x00, 0x09, 15}).Cmd({0xFE, 0xC6, 0x01});
    Player player;
    ASSERT_EQ(player.Load(s.Bytes()), LoadError::kNone);
    std::vector<int16_t> out(2 * 9600);
    player.Render(out.data(), 9600);
    const auto heard = [&](int side, double hz) { return SideStrength(out, side, hz) > 0.005; };
    EXPECT_EQ(heard(0, 440.4), c.a_left);
    EXPECT_EQ(heard(1, 440.4), c.a_right);
    EXPECT_EQ(heard(0, 661.9), c.b_left);
    EXPECT_EQ(heard(1, 661.9), c.b_right);
    EXPECT_EQ(player.channel(0).pan, c.a_left == c.a_right ? 64 : c.a_left ? 0 : 127);
  }
  // An OPN's FM: bits 6 and 7.
  S98Writer opn;
  opn.devices = {{2, 3'993'600, 0x40}};
  opn.Cmd({0xFF});
  Player player;
  ASSERT_EQ(player.Load(opn.Bytes()), LoadError::kNone);
  EXPECT_EQ(player.channel(0).pan, 127) << "FM1 on the right only";
  EXPECT_EQ(player.channel(3).pan, 64) << "SSG1 on both sides";
}

TEST(LogFamily, VgzAndVgmRenderTheSameSamplesOnTheCores) {
  const std::vector<uint8_t> vgm = TwoSsgTones();
  std::vector<int16_t> plain(2 * 4800), packed(2 * 4800);
  Player a, b;
  ASSERT_EQ(a.Load(vgm), LoadError::kNone);
  ASSERT_EQ(b.Load(Gzip(vgm)), LoadError::kNone);
  a.Render(plain.data(), 4800);
  b.Render(packed.data(), 4800);
  EXPECT_EQ(plain, packed);
  EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](int16_t v) { return v != 0; }));
}

}  // namespace
}  // namespace kavo::logs
