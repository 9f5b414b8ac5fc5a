// The AdLib family: which files it takes, the tracks of an OPL2 song with rhythm mode and of an
// OPL3 song, keys and pitch from the registers, pan, mute in the sound, loops, and the texts.
#include "driver/adlib/adlib_player.h"

#include "demogen/demo_adlib.h"
#include "driver/adlib/adlib_family_traits.h"
#include "driver/adlib/adlib_format.h"
#include "driver/driver_files.h"
#include "support/tone_strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kavo::adlib {
namespace {

using test::KeyOff;
using test::KeyOn;
using test::SinePatch;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kLeftOnly = 0x10, kRightOnly = 0x20;

class AdlibPlayerTest : public testing::Test {
 protected:
  void Load(const Bytes& file, std::string_view name = {}) {
    if (!name.empty()) player_.SetSource(name, nullptr);
    ASSERT_EQ(player_.Load(file), LoadError::kNone);
  }
  std::vector<int16_t> Render(double seconds) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * Backend::kRateHz) * 2);
    for (size_t done = 0; done < out.size() / 2; done += 960) {
      player_.Render(out.data() + done * 2, std::min<size_t>(960, out.size() / 2 - done));
    }
    return out;
  }
  std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    for (int c = 0; c < player_.channel_count(); ++c) {
      labels.emplace_back(player_.channel_label(c).view());
    }
    return labels;
  }
  static std::vector<int16_t> Side(const std::vector<int16_t>& sound, int side) {
    std::vector<int16_t> out(sound.size());
    for (size_t i = side; i < sound.size(); i += 2) out[i] = sound[i];
    return out;
  }

  Player player_;
};

// An OPL3 song: key 69 on bank 1's first channel (channel 10) to the right, key 57 on channel 1
// to the left, for 2 s.
Bytes Opl3Song() {
  std::vector<demo::OplWrite> w = {{0, 1, 0x05, 0x01}};  // the OPL3 mode
  SinePatch(w, 0, 0, 0, kLeftOnly);
  SinePatch(w, 0, 1, 0, kRightOnly);
  KeyOn(w, 0, 0, 0, 57);
  KeyOn(w, 0, 1, 0, 69);
  KeyOff(w, 2000, 0, 0, 57);
  KeyOff(w, 2000, 1, 0, 69);
  return demo::WriteDro(w, 2500, demo::DroHardware::kOpl3);
}

TEST_F(AdlibPlayerTest, AnOpl3SongHasEighteenTracksWithTheirPitchAndPan) {
  Load(Opl3Song());
  ASSERT_EQ(player_.channel_count(), 18);
  EXPECT_EQ(Labels().front(), "1");
  EXPECT_EQ(Labels().back(), "18");
  const auto sound = Render(0.5);
  const ChannelState low = player_.channel(0), high = player_.channel(9);
  EXPECT_EQ(low.velocity[57], 127);
  EXPECT_EQ(high.velocity[69], 127);
  EXPECT_EQ(low.pan, 0);
  EXPECT_EQ(high.pan, 127);
  EXPECT_TRUE(player_.channel(1).held().none());
  // Each side holds its own note, within 0.5 % of its pitch (A3 and A4).
  for (const auto& [side, hz, other] : {std::tuple{0, 220.0, 440.0}, std::tuple{1, 440.0, 220.0}}) {
    SCOPED_TRACE(side);
    const auto heard = Side(sound, side);
    EXPECT_GT(kavo::test::Strength(heard, hz), 0.02);
    EXPECT_LT(kavo::test::Strength(heard, other), kavo::test::Strength(heard, hz) / 10);
    EXPECT_NEAR(kavo::test::PeakHz(heard, hz), hz, hz * 0.005);
  }
  // Channel 10 muted: its note goes from the sound and from its track.
  player_.SetMuted(9, true);
  Render(0.1);
  const auto muted = Render(0.5);
  EXPECT_LT(kavo::test::Strength(muted, 440.0), kavo::test::Strength(sound, 440.0) / 10);
  EXPECT_GT(kavo::test::Strength(muted, 220.0), 0.02);
  EXPECT_TRUE(player_.channel(9).held().none());
  EXPECT_FALSE(player_.status().loops) << "a DRO plays once";
}

TEST_F(AdlibPlayerTest, TheDemoPieceLightsItsChannelsAndDrumsWithItsNotes) {
  Load(demo::AmazingGrace());
  const std::vector<std::string> labels = Labels();
  EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "BD",
                                              "SD", "TOM", "CYM", "HH"}));
  // Every 10 ms, the keys held on each track are the notes the generator wrote as sounding then
  // (a note's first and last 10 ms left out).
  const std::vector<demo::OplNote> notes = demo::AmazingGraceNotes();
  const auto track_of = [](int channel) {
    return channel == demo::kRhythmBassDrum ? 9 : channel == demo::kRhythmHiHat ? 13 : channel;
  };
  int checked = 0, wrong = 0;
  for (int step = 1; step <= 2000; ++step) {
    Render(0.01);
    const auto tick = static_cast<int64_t>(step * 0.01 * demo::kImfRateHz);
    for (int t = 0; t < player_.channel_count(); ++t) {
      const std::bitset<128> held = player_.channel(t).held();
      bool unsure = false;
      std::bitset<128> expected;
      for (const demo::OplNote& note : notes) {
        if (track_of(note.channel) != t) continue;
        const struct { int64_t start, length; } n = {note.start, note.length};
        if (tick >= n.start + 6 && tick < n.start + n.length - 6) expected.set(note.key);
        if (tick >= n.start - 6 && tick < n.start + n.length + 6 &&
            (tick < n.start + 6 || tick >= n.start + n.length - 6)) {
          unsure = true;
        }
      }
      if (unsure) continue;
      ++checked;
      if (held != expected) {
        ++wrong;
        ADD_FAILURE() << "at " << step * 10 << " ms, track " << t << ": " << held << " for "
                      << expected;
      }
    }
  }
  EXPECT_GT(checked, 20000);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(player_.channel(10).held().none() && !player_.channel(10).used) << "no snare";
  EXPECT_TRUE(player_.status().loops) << "an IMF plays again from its start";
}

TEST_F(AdlibPlayerTest, InformationLinesGiveAdplugsTexts) {
  Load(demo::AmazingGrace());
  const std::vector<InfoText> info = player_.Info();
  const auto text_of = [&](std::string_view label) {
    for (const InfoText& line : info) {
      if (line.label == label) return line.text;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(info.front().text, "Amazing Grace - KAVO demo");
  EXPECT_EQ(text_of("Author :"), "John Newton (words), trad. (tune)");
  EXPECT_EQ(text_of("Text   :"), "Public domain melody; arrangement generated by KAVO demogen");
  EXPECT_EQ(text_of("Format :").substr(0, 15), "IMF File Format") << text_of("Format :");
  EXPECT_NE(text_of("Format :").find(", OPL2, 0:"), std::string::npos) << text_of("Format :");
  EXPECT_EQ(Title(demo::AmazingGrace()), "Amazing Grace - KAVO demo");
}

// AdPlug's IMF loader takes a file without the "ADLIB" header by its name alone.
TEST_F(AdlibPlayerTest, AFileWithoutMagicBytesIsReadByItsName) {
  Bytes imf = demo::AmazingGrace();
  const size_t data = 6 + std::string_view("Amazing Grace").size() + 1 +
                      std::string_view("KAVO demo").size() + 1 + 1;
  // A type-1 IMF: the data's length in 16 bits, then the records.
  Bytes bare = {imf[data], imf[data + 1]};
  bare.insert(bare.end(), imf.begin() + static_cast<ptrdiff_t>(data + 4), imf.end());
  EXPECT_EQ(player_.Load(bare), LoadError::kBrokenModule) << "no name";
  Load(bare, "A:\\MUSIC\\GRACE.IMF");
  Render(3.0);
  EXPECT_TRUE(player_.channel(0).used);
  EXPECT_EQ(WhyNot(bare), "") << "the terminal cannot tell without the name";
}

// AdPlug's DRO player takes these and prints a line on the standard output for each bad code as
// it plays: they are refused.
TEST_F(AdlibPlayerTest, ADroWithCodesBeyondItsTableIsRefused) {
  const Bytes good = test::AdlibFamily::TwoChannels();
  constexpr size_t kTableLength = 25, kPairs = 12;
  struct Case {
    std::string_view name;
    Bytes bytes;
  };
  Bytes beyond = good;
  beyond[26 + beyond[kTableLength]] = beyond[kTableLength] + 2;  // the first code
  Bytes cut = good;
  cut[kPairs] += 1;  // one pair more than the file holds
  for (const Case& c :
       {Case{"a code beyond the table", beyond}, Case{"pairs beyond the end", cut}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(player_.Load(c.bytes), LoadError::kBrokenModule);
  }
  Load(good);
}

// AdPlug 2.3.3's JBM loader reads outside this file (and crashes where that is unmapped): the
// load is tried in a child process first, and the file refused. The title reader, which has no
// name to go by, finds no title in it, crash or not.
TEST_F(AdlibPlayerTest, AFileThatCrashesAdplugsLoaderIsRefused) {
  const Bytes crash = {0x02, 0x00, 0x0f, 0x01, 0x04, 0x00, 0x05, 0x01, 0x01,
                       0x04, 0x00, 0x0d, 0xff, 0x05, 0x00, 0x03, 0x01, 0x0d,
                       0xff, 0xff, 0x06, 0x08, 0x0f, 0xff, 0x09, 0x07};
  player_.SetSource("A:\\CRASH.JBM", nullptr);
  EXPECT_EQ(player_.Load(crash), LoadError::kBrokenModule);
  EXPECT_EQ(Title(crash).value_or(""), "");
  Load(demo::AmazingGrace());
}

// A KSM song's instruments are in INSTS.DAT beside it, read through the driver's file access.
TEST_F(AdlibPlayerTest, AnInstrumentBankBesideTheSongIsReadThroughTheDriversFiles) {
  struct Files : DriverFiles {
    std::optional<std::vector<uint8_t>> Read(std::string_view path, size_t,
                                             LoadError& error) override {
      asked.emplace_back(path);
      if (path != "A:\\MUSIC\\INSTS.DAT" || !bank) {
        error = LoadError::kCannotOpen;
        return std::nullopt;
      }
      return Bytes(256 * 11, 0x20);
    }
    std::string FullPath(std::string_view path) override { return std::string(path); }
    std::vector<std::string> asked;
    bool bank = false;
  } files;
  const Bytes song(1490, 0);
  player_.SetSource("A:\\MUSIC\\SONG.KSM", &files);
  EXPECT_EQ(player_.Load(song), LoadError::kBrokenModule) << "no bank";
  files.bank = true;
  player_.SetSource("A:\\MUSIC\\SONG.KSM", &files);
  EXPECT_EQ(player_.Load(song), LoadError::kNone);
  EXPECT_EQ(files.asked.back(), "A:\\MUSIC\\INSTS.DAT");
}

// A Westwood ADL whose track table (its first 120 bytes) names three tracks: three songs, each
// started on its own (the others played ahead as it starts).
TEST_F(AdlibPlayerTest, EachSubsongOfAFileIsASong) {
  Bytes adl(4000, 0xFF);
  for (size_t i = 0; i < 120; ++i) adl[i] = i < 3 ? static_cast<uint8_t>(i) : 0xFF;
  Load(adl, "A:\\MUSIC\\SONGS.ADL");
  EXPECT_EQ(player_.song_count(), 3);
  for (int song : {2, 1, 0}) {
    SCOPED_TRACE(song);
    EXPECT_EQ(player_.StartSong(song), LoadError::kNone);
    EXPECT_EQ(player_.song(), song);
    EXPECT_TRUE(player_.status().running());
    Render(0.1);
  }
  EXPECT_EQ(player_.StartSong(3), LoadError::kNoSuchSong);
}

}  // namespace
}  // namespace kavo::adlib
