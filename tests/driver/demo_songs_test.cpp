// The demo songs that the build generates: each plays, with all it is meant to show.
#include "driver/player.h"
#include "driver/smf.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kavo::test
