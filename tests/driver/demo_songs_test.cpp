// The demo songs that the build generates: each plays, with all it is meant to show, and the
// families at about the same loudness.
#include "driver/adlib/adlib_player.h"
#include "driver/console/console_player.h"
#include "driver/logs/log_player.h"
#include "driver/midi/player.h"
#include "driver/midi/smf.h"
#include "driver/tracker/tracker_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace kavo::test {
namespace {

std::vector<uint8_t> ReadDemo(const std::string& name) {
  std::ifstream in(std::string(KAVO_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Demo {
  const char* file;
  const char* english;  // the title after the Shift-JIS part and " / "
  int bpm;
  bool loop_point;
  bool riff;
};

void PrintTo(const Demo& d, std::ostream* os) { *os << d.file; }

class DemoSongs : public testing::TestWithParam<Demo> {};

TEST_P(DemoSongs, ParseWithTitlesDrumsAndAllChannels) {
  const Demo& d = GetParam();
  const auto bytes = ReadDemo(d.file);
  ASSERT_FALSE(bytes.empty()) << d.file;
  const auto r = midi::ParseSmf(bytes);
  ASSERT_TRUE(r.song) << d.file;
  const midi::SongInfo& info = r.song->info;
  EXPECT_FALSE(info.truncated);
  EXPECT_EQ(info.riff, d.riff);
  EXPECT_EQ(info.channels_used, 0xFFFF) << "all sixteen channels";
  // A Shift-JIS title first (its first byte a lead byte), then the English one.
  ASSERT_GT(info.title.size(), 3u);
  EXPECT_GE(static_cast<uint8_t>(info.title[0]), 0x81);
  EXPECT_NE(info.title.find(std::string(" / ") + d.english), std::string::npos);
  EXPECT_EQ(r.song->has_loop_point, d.loop_point);
  EXPECT_EQ(
      (60'000'000 + r.song->first_tempo_us_per_quarter / 2) / r.song->first_tempo_us_per_quarter,
      static_cast<unsigned>(d.bpm));
  EXPECT_GT(info.length_us, 10'000'000u);
  bool drums = false;
  for (const auto& e : r.song->events) drums |= (e.status & 0xF0) == 0x90 && (e.status & 0x0F) == 9;
  EXPECT_TRUE(drums);
}

INSTANTIATE_TEST_SUITE_P(Build, DemoSongs,
                         testing::Values(Demo{"KIRAKIRA.MID", "Twinkle, Twinkle, Little Star", 100,
                                              false, false},
                                         Demo{"SAKURA.MID", "Sakura Sakura", 72, true, false},
                                         Demo{"ODETOJOY.MID", "Ode to Joy", 132, true, false},
                                         Demo{"GROOVE.RMI", "Daybreak Groove", 150, false, true}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

// The soundfont the tests play MIDI with: Debian's small General MIDI set.
constexpr const char* kSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The RMS (1 full scale) and the peak of one pass of a song at the default volume.
struct Loudness {
  double rms = 0;
  int peak = 0;
};

Loudness Measure(Backend& player) {
  constexpr size_t kBlock = 960;
  constexpr size_t kMostFrames = 60 * Backend::kRateHz;
  std::vector<int16_t> block(kBlock * 2);
  double sum = 0;
  size_t frames = 0;
  Loudness l;
  while (frames < kMostFrames && player.status().state == PlayState::kPlaying) {
    player.Render(block.data(), kBlock);
    for (int16_t v : block) {
      sum += double(v) * v;
      l.peak = std::max(l.peak, std::abs(int{v}));
    }
    frames += kBlock;
  }
  l.rms = frames ? std::sqrt(sum / (2.0 * frames)) / 32768.0 : 0;
  return l;
}

TEST(DemoSongLoudness, EveryFamilysDemoSongsAreWithinTwoDecibels) {
  midi::Player midi({kSoundfont});
  ASSERT_TRUE(midi.has_soundfont());
  tracker::Player tracker;
  logs::Player log;
  adlib::Player adlib;
  console::Player console;
  PlayerSettings once;
  once.loops_before_fade = PlayerSettings::kPlayOnce;
  midi.SetSettings(once);
  tracker.SetSettings(once);
  log.SetSettings(once);
  adlib.SetSettings(once);
  console.SetSettings(once);
  double loudest = -1e9, quietest = 1e9;
  for (const std::string name :
       {"KIRAKIRA.MID", "SAKURA.MID", "ODETOJOY.MID", "GROOVE.RMI", "FRERE.MOD", "KOROBEI.XM",
        "GREENSLV.VGM", "FURELISE.VGM", "AMAZING.IMF", "YANKEE.NSF"}) {
    const auto bytes = ReadDemo(name.c_str());
    Backend& player = name.ends_with(".VGM")                   ? static_cast<Backend&>(log)
                      : name.ends_with(".IMF")                 ? static_cast<Backend&>(adlib)
                      : name.ends_with(".NSF")                 ? static_cast<Backend&>(console)
                      : midi::ParseSmf(bytes).song.has_value() ? static_cast<Backend&>(midi)
                                                               : tracker;
    ASSERT_EQ(player.Load(bytes), LoadError::kNone) << name;
    const Loudness l = Measure(player);
    const double db = 20 * std::log10(l.rms);
    std::printf("%-13s RMS %.4f (%.1f dBFS), peak %d\n", name.c_str(), l.rms, db, l.peak);
    EXPECT_LT(l.peak, 32767) << name << " clips";
    loudest = std::max(loudest, db);
    quietest = std::min(quietest, db);
  }
  EXPECT_LE(loudest - quietest, 2.0);
}

}  // namespace
}  // namespace kavo::test
