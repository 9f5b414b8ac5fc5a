#include "machine/sound/opn.h"

#include "opn_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

namespace kavo::sound {
namespace {

using test::Envelope;

// An OPNA as its drivers set it up, with its six FM channels enabled (register 29h bit 7).
std::unique_ptr<Opn> MakeChip(Opn::Model model, double clock_hz) {
  if (model == Opn::Model::kYm2203) return std::make_unique<Ym2203>(clock_hz);
  auto chip = std::make_unique<Ym2608>(clock_hz);
  chip->Write(0, 0x29, 0x80);
  return chip;
}

// The data sheets' pitch: f = F-number * clock * 2^(block - 1) / (divider * 2^20), the divider
// 144 on the YM2608 and 72 on the YM2203 at the default prescaler.
double DocumentedHz(Opn::Model model, double clock_hz, int fnum, int block) {
  const double divider = model == Opn::Model::kYm2608 ? 144.0 : 72.0;
  return fnum * clock_hz * std::exp2(block - 1) / (divider * 1048576.0);
}

TEST(OpnPitch, ToneFollowsFnumberAndBlockForTheClock) {
  struct Case {
    std::string_view name;
    Opn::Model model;
    double clock_hz;
    int channel;
    int fnum, block, multiple;
  };
  const Case cases[] = {
      {"OPNA C4", Opn::Model::kYm2608, 7987200, 0, 618, 4, 1},
      {"OPNA A4 on FM5", Opn::Model::kYm2608, 7987200, 4, 1039, 4, 1},
      {"OPNA low block 1", Opn::Model::kYm2608, 7987200, 1, 700, 1, 1},
      {"OPNA high block 7", Opn::Model::kYm2608, 7987200, 5, 1200, 7, 1},
      {"OPNA multiple 3", Opn::Model::kYm2608, 7987200, 2, 618, 4, 3},
      {"OPNA 8 MHz clock", Opn::Model::kYm2608, 8000000, 0, 1039, 4, 1},
      {"OPN C4", Opn::Model::kYm2203, 3993600, 0, 618, 4, 1},
      {"OPN A5 on FM3", Opn::Model::kYm2203, 3993600, 2, 1039, 5, 1},
      {"OPN 4 MHz clock", Opn::Model::kYm2203, 4000000, 1, 900, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto chip = MakeChip(c.model, c.clock_hz);
    test::SinePatch(*chip, c.channel, {}, 3, c.multiple);
    test::SetPitch(*chip, c.channel, static_cast<uint16_t>(c.fnum), static_cast<uint8_t>(c.block));
    test::KeyOn(*chip, c.channel);
    const double measured = test::ZeroCrossingHz(test::Side(test::Render(*chip, 0.5), 0));
    const double expected = c.multiple * DocumentedHz(c.model, c.clock_hz, c.fnum, c.block);
    EXPECT_NEAR(measured, expected, expected * 0.005);
    EXPECT_NEAR(chip->channel(c.channel).frequency_hz,
                DocumentedHz(c.model, c.clock_hz, c.fnum, c.block), 1e-6);
  }
}

TEST(OpnPitch, PrescalerScalesTheSampleRateAndThePitch) {
  struct Case {
    std::string_view name;
    Opn::Model model;
    uint8_t address;  // 2Dh, 2Eh or 2Fh
    int divider;      // the FM prescaler it selects
  };
  const Case cases[] = {
      {"OPNA 1/6", Opn::Model::kYm2608, 0x2D, 6}, {"OPNA 1/3", Opn::Model::kYm2608, 0x2E, 3},
      {"OPNA 1/2", Opn::Model::kYm2608, 0x2F, 2}, {"OPN 1/3", Opn::Model::kYm2203, 0x2E, 3},
      {"OPN 1/2", Opn::Model::kYm2203, 0x2F, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool opna = c.model == Opn::Model::kYm2608;
    const double clock_hz = opna ? Ym2608::kDefaultClockHz : Ym2203::kDefaultClockHz;
    auto chip = MakeChip(c.model, clock_hz);
    chip->WriteAddress(0, c.address);
    const double rate_hz = clock_hz / (c.divider * 12 * (opna ? 2 : 1));
    EXPECT_DOUBLE_EQ(chip->sample_rate_hz(), rate_hz);
    test::SinePatch(*chip, 0);
    test::SetPitch(*chip, 0, 400, 3);
    test::KeyOn(*chip, 0);
    const double measured = test::ZeroCrossingHz(test::Side(test::Render(*chip, 0.3), 0));
    const double expected = 400 * std::exp2(3 - 1) * rate_hz / 1048576;
    EXPECT_NEAR(measured, expected, expected * 0.005);
  }
}

// Envelope timing from the rate tables: a rate R = 4n + k moves the level by (4 + k) / 8 *
// 2^(n - 11) steps of 0.09375 dB per envelope clock (a third of the sample rate); in the attack
// each of those steps takes the level by ~level / 16 instead.
double StepsPerClock(int effective_rate) {
  return (4 + (effective_rate & 3)) / 8.0 * std::exp2((effective_rate >> 2) - 11);
}

TEST(OpnEnvelope, TimesFollowTheDocumentedRates) {
  enum class Stage { kAttack, kDecay, kRelease };
  struct Case {
    std::string_view name;
    Stage stage;
    Envelope env;
  };
  const Case cases[] = {
      {"attack AR 9", Stage::kAttack, {.ar = 9}},
      {"attack AR 12", Stage::kAttack, {.ar = 12}},
      {"attack AR 14", Stage::kAttack, {.ar = 14}},
      {"decay DR 12", Stage::kDecay, {.dr = 12, .sl = 15}},
      {"decay DR 18", Stage::kDecay, {.dr = 18, .sl = 15}},
      {"decay DR 23", Stage::kDecay, {.dr = 23, .sl = 15}},
      {"decay DR 10 key scale 2", Stage::kDecay, {.dr = 10, .sl = 15, .ks = 2}},
      {"release RR 7", Stage::kRelease, {.rr = 7}},
      {"release RR 10", Stage::kRelease, {.rr = 10}},
  };
  constexpr double kWindowS = 0.001;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key code of block 6, F-number 49Ch is 27; key scaling adds it shifted by 3 - KS.
    const int rate = c.stage == Stage::kAttack  ? c.env.ar
                     : c.stage == Stage::kDecay ? c.env.dr
                                                : 2 * c.env.rr + 1;
    const int effective_rate = std::min(63, 2 * rate + (27 >> (3 - c.env.ks)));
    Ym2608 chip;
    const double eg_clock_hz = chip.sample_rate_hz() / 3;
    test::SinePatch(chip, 0, c.env);
    test::SetPitch(chip, 0, 0x49C, 6);  // about 2 kHz
    test::KeyOn(chip, 0);
    std::vector<float> sound;
    double from_db = -6, to_db = -54, expected_s = 0;
    if (c.stage == Stage::kAttack) {
      from_db = -60;
      to_db = -6;
      // From 640 to 64 steps, each step taking level + ~level / 16 (below rate 48 the steps
      // come one at a time).
      int steps = 0;
      for (int level = 640; level > 64; ++steps) level += ~level >> 4;
      expected_s = steps / StepsPerClock(effective_rate) / eg_clock_hz;
    } else {
      expected_s = 512.0 / StepsPerClock(effective_rate) / eg_clock_hz;
    }
    sound = test::Side(test::Render(chip, c.stage == Stage::kRelease ? 0.05 : 0.0), 0);
    if (c.stage == Stage::kRelease) test::KeyOff(chip, 0);
    const std::vector<float> rest = test::Side(test::Render(chip, 1.3 * expected_s + 0.05), 0);
    // Full scale: the sine at 0 dB, from a fresh chip with an instant attack.
    Ym2608 reference;
    test::SinePatch(reference, 0);
    test::SetPitch(reference, 0, 0x49C, 6);
    test::KeyOn(reference, 0);
    const std::vector<double> full_db =
        test::PeakDb(test::Side(test::Render(reference, 0.02), 0), 1.0, kWindowS);
    const double full = std::pow(10.0, full_db.back() / 20);
    const std::vector<double> db = test::PeakDb(rest, full, kWindowS);
    auto crossing = [&](double level) {
      for (size_t i = 0; i < db.size(); ++i) {
        const bool past = c.stage == Stage::kAttack ? db[i] >= level : db[i] <= level;
        if (past) return static_cast<double>(i) * kWindowS;
      }
      return -1.0;
    };
    const double from = crossing(from_db), to = crossing(to_db);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    EXPECT_NEAR(to - from, expected_s, expected_s * 0.10);
  }
}

// The full-scale peak of the 2 kHz test sine, measured on a fresh chip.
double FullScale() {
  Ym2608 chip;
  test::SinePatch(chip, 0);
  test::SetPitch(chip, 0, 0x49C, 6);
  test::KeyOn(chip, 0);
  return std::pow(10.0,
                  test::PeakDb(test::Side(test::Render(chip, 0.02), 0), 1.0, 0.001).back() / 20);
}

TEST(OpnSsgEg, ShapesRepeatAlternateAndHold) {
  enum class End { kRepeats, kLoud, kSilent };
  struct Case {
    std::string_view name;
    uint8_t shape;
    bool starts_loud;
    End end;
  };
  const Case cases[] = {
      {"08 saw down", 0x08, true, End::kRepeats},
      {"09 once then silent", 0x09, true, End::kSilent},
      {"0A triangle", 0x0A, true, End::kRepeats},
      {"0B once then held", 0x0B, true, End::kLoud},
      {"0C saw up", 0x0C, false, End::kRepeats},
      {"0D up then held", 0x0D, false, End::kLoud},
      {"0E triangle up", 0x0E, false, End::kRepeats},
      {"0F up then silent", 0x0F, false, End::kSilent},
  };
  const double full = FullScale();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ym2608 chip;
    test::SinePatch(chip, 0, {.dr = 20, .sl = 15});  // one decay in about 16 ms
    chip.Write(0, 0x9C, c.shape);                    // operator 4
    test::SetPitch(chip, 0, 0x49C, 6);
    test::KeyOn(chip, 0);
    const std::vector<double> db =
        test::PeakDb(test::Side(test::Render(chip, 0.2), 0), full, 0.001);
    EXPECT_EQ(db[1] > -10, c.starts_loud) << db[1];
    const auto tail_begin = db.end() - 50;
    const double loudest = *std::max_element(tail_begin, db.end());
    const double quietest = *std::min_element(tail_begin, db.end());
    switch (c.end) {
      case End::kRepeats:
        EXPECT_GT(loudest, -10);
        EXPECT_LT(quietest, -30);
        break;
      case End::kLoud:
        EXPECT_GT(quietest, -1);
        break;
      case End::kSilent:
        EXPECT_LT(loudest, -60);
        break;
    }
  }
}

TEST(OpnLfo, AmplitudeAndPitchModulationReachTheDocumentedDepths) {
  struct Case {
    std::string_view name;
    int ams, pms;
    double am_db, pm_cents;
  };
  const Case cases[] = {
      {"AMS 1", 1, 0, 1.4, 0}, {"AMS 2", 2, 0, 5.9, 0}, {"AMS 3", 3, 0, 11.8, 0},
      {"PMS 5", 0, 5, 0, 20},  {"PMS 6", 0, 6, 0, 40},  {"PMS 7", 0, 7, 0, 80},
  };
  const double full = FullScale();
  constexpr double kLfoHz = 3.98;  // rate 0
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ym2608 chip;
    test::SinePatch(chip, 0);
    chip.Write(0, 0x6C, 0x80);  // operator 4 takes the AM
    chip.Write(0, 0xB4, static_cast<uint8_t>(0xC0 | (c.ams << 4) | c.pms));
    chip.Write(0, 0x22, 0x08);
    test::SetPitch(chip, 0, 0x49C, 6);
    test::KeyOn(chip, 0);
    const std::vector<float> sound = test::Side(test::Render(chip, 2.0 / kLfoHz), 0);
    const std::vector<double> db = test::PeakDb(sound, full, 0.002);
    const double swing_db =
        *std::max_element(db.begin(), db.end()) - *std::min_element(db.begin(), db.end());
    EXPECT_NEAR(swing_db, c.am_db, std::max(0.3, c.am_db * 0.1));
    // Pitch in 10 ms windows: the highest over the lowest spans twice the depth.
    double low = 1e9, high = 0;
    const size_t window = kOutputRate / 100;
    for (size_t i = 0; i + window <= sound.size(); i += window) {
      const double hz = test::ZeroCrossingHz({sound.begin() + i, sound.begin() + i + window});
      low = std::min(low, hz);
      high = std::max(high, hz);
    }
    const double cents = 1200 * std::log2(high / low) / 2;
    EXPECT_NEAR(cents, c.pm_cents, std::max(1.5, c.pm_cents * 0.1));
  }
}

TEST(OpnChannel3, SpecialModeGivesEachOperatorItsOwnPitch) {
  struct Case {
    std::string_view name;
    int carrier;         // operator 1-4 as 0-3
    uint8_t fnum_low;    // register of the low F-number byte (A8h-AAh; A2h for operator 4)
    uint8_t block_high;  // its block register (ACh-AEh; A6h)
  };
  const Case cases[] = {
      {"operator 1 at A9h", 0, 0xA9, 0xAD},
      {"operator 2 at AAh", 1, 0xAA, 0xAE},
      {"operator 3 at A8h", 2, 0xA8, 0xAC},
      {"operator 4 at A2h", 3, 0xA2, 0xA6},
  };
  for (const bool special : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (special ? " special" : " normal"));
      Ym2203 chip;
      test::SinePatch(chip, 2, {}, c.carrier);
      // Every other operator register a pitch far away, so a wrong register shows.
      for (uint8_t reg : {0xA8, 0xA9, 0xAA}) {
        chip.Write(0, reg + 4, 0x3 << 3 | 0x2);
        chip.Write(0, reg, 0x00);
      }
      test::SetPitch(chip, 2, 500, 3);
      chip.Write(0, c.block_high, 5 << 3 | 0x3);
      chip.Write(0, c.fnum_low, 0x10);  // F-number 310h, block 5
      chip.Write(0, 0x27, special ? 0x40 : 0x00);
      test::KeyOn(chip, 2);
      const double measured = test::ZeroCrossingHz(test::Side(test::Render(chip, 0.3), 0));
      const bool own = special || c.carrier == 3;
      const double expected =
          own ? DocumentedHz(Opn::Model::kYm2203, Ym2203::kDefaultClockHz, 0x310, 5)
              : DocumentedHz(Opn::Model::kYm2203, Ym2203::kDefaultClockHz, 500, 3);
      EXPECT_NEAR(measured, expected, expected * 0.005);
    }
  }
}

// Timers through the device's ports alone: timer A overflows after (1024 - NA) samples and timer
// B after 16 * (256 - NB), a sample being 144 clocks on the YM2608 and 72 on the YM2203.
TEST(OpnTimers, OverflowAfterTheDocumentedCounts) {
  struct Case {
    std::string_view name;
    Opn::Model model;
    bool timer_b;
    int value;
  };
  const Case cases[] = {
      {"OPNA timer A 0", Opn::Model::kYm2608, false, 0},
      {"OPNA timer A 1000", Opn::Model::kYm2608, false, 1000},
      {"OPNA timer A 1023", Opn::Model::kYm2608, false, 1023},
      {"OPNA timer B 200", Opn::Model::kYm2608, true, 200},
      {"OPN timer A 514", Opn::Model::kYm2203, false, 514},
      {"OPN timer B 0", Opn::Model::kYm2203, true, 0},
      {"OPN timer B 255", Opn::Model::kYm2203, true, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto chip = MakeChip(c.model, c.model == Opn::Model::kYm2608 ? Ym2608::kDefaultClockHz
                                                                 : Ym2203::kDefaultClockHz);
    const uint64_t sample_clocks = c.model == Opn::Model::kYm2608 ? 144 : 72;
    const uint8_t flag = c.timer_b ? Opn::kStatusTimerB : Opn::kStatusTimerA;
    auto write = [&](uint8_t reg, uint8_t value) {
      chip->WriteAddress(0, reg);
      chip->WriteData(0, value);
    };
    uint64_t period = 0;
    if (c.timer_b) {
      write(0x26, static_cast<uint8_t>(c.value));
      write(0x27, 0x0A);  // run B, let it flag
      period = sample_clocks * 16 * (256 - c.value);
    } else {
      write(0x24, static_cast<uint8_t>(c.value >> 2));
      write(0x25, static_cast<uint8_t>(c.value & 3));
      write(0x27, 0x05);
      period = sample_clocks * (1024 - c.value);
    }
    EXPECT_TRUE(chip->ReadStatus(0) & Opn::kStatusBusy);
    chip->AdvanceClocks(Opn::kBusyClocks);
    EXPECT_FALSE(chip->ReadStatus(0) & Opn::kStatusBusy);
    chip->AdvanceClocks(period - 1 - Opn::kBusyClocks);
    EXPECT_EQ(chip->ReadStatus(0) & flag, 0);
    EXPECT_FALSE(chip->interrupt());
    chip->AdvanceClocks(1);
    EXPECT_EQ(chip->ReadStatus(0), flag);
    EXPECT_TRUE(chip->interrupt());
    // Reset clears the flag; the timer runs on and flags again one period later.
    write(0x27, c.timer_b ? 0x2A : 0x15);
    EXPECT_EQ(chip->ReadStatus(0) & flag, 0);
    chip->AdvanceClocks(period);
    EXPECT_EQ(chip->ReadStatus(0) & flag, flag);
    // Without its enable bit the timer runs but sets no flag.
    write(0x27, c.timer_b ? 0x22 : 0x11);
    chip->AdvanceClocks(3 * period);
    EXPECT_EQ(chip->ReadStatus(0) & flag, 0);
  }
}

TEST(OpnTimers, CsmModeKeysChannel3AtEachTimerAOverflow) {
  for (const bool csm : {true, false}) {
    SCOPED_TRACE(csm ? "CSM" : "normal");
    Ym2203 chip;
    test::SinePatch(chip, 2, {.dr = 31, .sl = 15});  // a short blip per key-on
    test::SetPitch(chip, 2, 0x49C, 6);
    chip.Write(0, 0x24, 0);  // 1024 samples
    chip.Write(0, 0x25, 0);
    chip.Write(0, 0x27, csm ? 0x85 : 0x05);
    const double rms = test::Rms(test::Side(test::Render(chip, 0.1), 0));
    if (csm) {
      EXPECT_GT(rms, 0.005);
    } else {
      EXPECT_EQ(rms, 0.0);
    }
  }
}

TEST(OpnTimers, RenderingAdvancesThem) {
  Ym2608 chip;
  chip.Write(0, 0x24, 0);
  chip.Write(0, 0x25, 0);
  chip.Write(0, 0x27, 0x05);  // 1024 samples: 18.5 ms
  test::Render(chip, 0.018);
  EXPECT_EQ(chip.ReadStatus(0) & Opn::kStatusTimerA, 0);
  test::Render(chip, 0.001);
  EXPECT_EQ(chip.ReadStatus(0) & Opn::kStatusTimerA, Opn::kStatusTimerA);
}

// The YM2608 starts as a YM2203 would, with three FM channels: 4 to 6 are silent, and take no
// key-on, until register 29h's bit 7 (SCH) enables them; cleared again, they fall silent.
TEST(OpnChannels, Ym2608ChannelsFourToSixWaitForRegister29h) {
  Ym2608 chip;
  const uint16_t fnum =
      static_cast<uint16_t>(std::lround(440.0 * 1048576 / 8 / chip.sample_rate_hz()));
  for (int c : {0, 4}) {
    test::SinePatch(chip, c);
    test::SetPitch(chip, c, c == 0 ? fnum / 2 : fnum, 4);  // FM1 an octave below FM5
    test::KeyOn(chip, c);
  }
  const std::vector<float> three = test::Side(test::Render(chip, 0.2), 0);
  EXPECT_GT(test::Strength(three, 220), 0.05);
  EXPECT_LT(test::Strength(three, 440), 0.001);
  EXPECT_FALSE(chip.channel(4).key_on);
  chip.Write(0, 0x29, 0x80);
  test::KeyOn(chip, 4);
  const std::vector<float> six = test::Side(test::Render(chip, 0.2), 0);
  EXPECT_GT(test::Strength(six, 440), 0.05);
  EXPECT_TRUE(chip.channel(4).key_on);
  chip.Write(0, 0x29, 0x00);
  EXPECT_LT(test::Strength(test::Side(test::Render(chip, 0.2), 0), 440), 0.001);
}

TEST(OpnMute, SilencesOnlyItsChannel) {
  constexpr double kLowHz = 440, kHighHz = 660;
  auto play = [&](bool first, bool second, bool mute_first) {
    Ym2608 chip;
    chip.Write(0, 0x29, 0x80);
    if (first) {
      test::SinePatch(chip, 0);
      test::SetPitch(
          chip, 0, static_cast<uint16_t>(std::lround(kLowHz * 1048576 / 8 / chip.sample_rate_hz())),
          4);
      test::KeyOn(chip, 0);
    }
    if (second) {
      test::SinePatch(chip, 4);
      test::SetPitch(
          chip, 4,
          static_cast<uint16_t>(std::lround(kHighHz * 1048576 / 8 / chip.sample_rate_hz())), 4);
      test::KeyOn(chip, 4);
    }
    chip.SetMuted(0, mute_first);
    return test::Side(test::Render(chip, 0.25), 0);
  };
  const std::vector<float> both = play(true, true, false);
  const std::vector<float> muted = play(true, true, true);
  const std::vector<float> alone = play(false, true, false);
  EXPECT_GT(test::Strength(both, kLowHz), 0.05);
  EXPECT_LT(test::Strength(muted, kLowHz), test::Strength(both, kLowHz) / 100);
  EXPECT_GT(test::Strength(muted, kHighHz), 0.05);
  ASSERT_EQ(muted.size(), alone.size());
  for (size_t i = 0; i < muted.size(); ++i) ASSERT_FLOAT_EQ(muted[i], alone[i]) << i;
}

TEST(OpnResampler, ToneAboveTheOutputNyquistLeavesNoAlias) {
  // 27.7 kHz at the 55.5 kHz native rate would fold to 20.3 kHz at 48 kHz.
  Ym2608 chip;
  test::SinePatch(chip, 0, {}, 3, 4);
  test::SetPitch(chip, 0, 2047, 7);
  test::KeyOn(chip, 0);
  const double tone_hz = 4 * DocumentedHz(Opn::Model::kYm2608, Ym2608::kDefaultClockHz, 2047, 7);
  const std::vector<float> sound = test::Side(test::Render(chip, 0.2), 0);
  EXPECT_LT(test::Strength(sound, kOutputRate - tone_hz), 1e-4);
  EXPECT_LT(test::Rms(sound), 1e-3);
}

TEST(OpnDisplay, ChannelsShowKeyPitchReleaseAndInstrument) {
  Ym2608 chip;
  ASSERT_EQ(chip.channel_count(), 8);  // no SSG attached
  EXPECT_EQ(chip.channel_name(0), "FM1");
  EXPECT_EQ(chip.channel_name(5), "FM6");
  EXPECT_EQ(chip.channel_name(6), "RHY");
  EXPECT_EQ(chip.channel_name(7), "ADPCM");
  test::SinePatch(chip, 1, {.rr = 6});
  chip.Write(0, 0xB1, 0x2C);    // algorithm 4, feedback 5
  chip.Write(0, 0x44 + 1, 20);  // operator 2: a carrier of algorithm 4
  chip.Write(0, 0xB5, 0x80);    // left only
  test::SetPitch(chip, 1, 618, 4);
  test::KeyOn(chip, 1);
  test::Render(chip, 0.05);
  ChipChannel c = chip.channel(1);
  EXPECT_TRUE(c.key_on);
  EXPECT_FALSE(c.releasing);
  EXPECT_STREQ(c.instrument, "AL4 FB5");
  EXPECT_EQ(c.volume, 127);
  EXPECT_EQ(c.pan, -1);
  EXPECT_GT(c.level, 0.5f);
  EXPECT_NEAR(c.frequency_hz, DocumentedHz(Opn::Model::kYm2608, Ym2608::kDefaultClockHz, 618, 4),
              1e-9);
  test::KeyOff(chip, 1);
  test::Render(chip, 0.05);
  c = chip.channel(1);
  EXPECT_FALSE(c.key_on);
  EXPECT_TRUE(c.releasing);
  test::Render(chip, 3.0);
  c = chip.channel(1);
  EXPECT_FALSE(c.releasing);
  EXPECT_LT(c.level, 0.01f);
  EXPECT_FALSE(chip.channel(0).key_on);
}

// A stand-in SSG that records what reaches it, to check the OPN's seam.
class RecordingSsg : public Chip {
 public:
  explicit RecordingSsg(double clock_hz, std::vector<double>* clocks) {
    clocks->push_back(clock_hz);
  }
  std::string_view name() const override { return "SSG"; }
  void Reset() override {}
  void Write(int, uint8_t reg, uint8_t value) override { registers[reg & 15] = value; }
  void Render(float* out, size_t frames) override {
    for (size_t i = 0; i < 2 * frames; ++i) out[i] += 0.125f;
  }
  int channel_count() const override { return 3; }
  ChipChannel channel(int) const override { return {}; }
  std::string_view channel_name(int index) const override {
    static constexpr std::string_view kNames[3] = {"SSG1", "SSG2", "SSG3"};
    return kNames[index];
  }
  void SetMuted(int index, bool muted) override { this->muted[index] = muted; }
  uint8_t registers[16] = {};
  bool muted[3] = {};
};

TEST(OpnSsg, RegistersBelow10hReachTheAttachedSsgAtItsClock) {
  std::vector<double> clocks;
  RecordingSsg* ssg = nullptr;
  Ym2608 chip(Ym2608::kDefaultClockHz, [&](double clock_hz) {
    auto made = std::make_unique<RecordingSsg>(clock_hz, &clocks);
    ssg = made.get();
    return made;
  });
  ASSERT_NE(ssg, nullptr);
  EXPECT_DOUBLE_EQ(clocks.back(), Ym2608::kDefaultClockHz / 8);
  ASSERT_EQ(chip.channel_count(), 11);
  EXPECT_EQ(chip.channel_name(6), "SSG1");
  EXPECT_EQ(chip.channel_name(9), "RHY");
  EXPECT_EQ(chip.channel_name(10), "ADPCM");
  chip.Write(0, 0x00, 0x8E);
  chip.Write(0, 0x07, 0x38);
  EXPECT_EQ(ssg->registers[0], 0x8E);
  chip.WriteAddress(0, 0x07);
  EXPECT_EQ(chip.ReadData(0), 0x38);
  chip.SetMuted(7, true);
  EXPECT_TRUE(ssg->muted[1]);
  float frame[2] = {};
  chip.Render(frame, 1);
  EXPECT_FLOAT_EQ(frame[0], 0.125f);
  // Prescaler 1/2 (2Fh): the SSG's divider becomes 1/2 of the YM2608's clock; its registers and
  // mutes carry over.
  chip.WriteAddress(0, 0x2F);
  EXPECT_DOUBLE_EQ(clocks.back(), Ym2608::kDefaultClockHz / 2);
  EXPECT_EQ(ssg->registers[0], 0x8E);
  EXPECT_TRUE(ssg->muted[1]);
  EXPECT_DOUBLE_EQ(chip.sample_rate_hz(), Ym2608::kDefaultClockHz / 48);
}

TEST(OpnBadInput, AnyWritesAndClocksKeepTheSoundFinite) {
  for (const double clock_hz : {0.0, -1.0, 1e12, Ym2608::kDefaultClockHz}) {
    SCOPED_TRACE(clock_hz);
    Ym2608 chip(clock_hz);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245 + 12345, static_cast<uint8_t>(seed >> 16); };
    for (int i = 0; i < 4000; ++i) chip.Write(next() & 1, next(), next());
    chip.Write(0, 0x28, 0xF0);
    const std::vector<float> sound = test::Render(chip, 0.05);
    for (float x : sound) ASSERT_TRUE(std::isfinite(x));
    chip.AdvanceClocks(UINT64_MAX);
    chip.AdvanceSeconds(1e300);
    for (int c = 0; c < chip.channel_count() + 2; ++c) chip.channel(c - 1);
  }
}

}  // namespace
}  // namespace kavo::sound
