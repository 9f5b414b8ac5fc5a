// The whole program with the MIDI driver and its module over a directory of generated songs:
// the play modes move on by themselves, broken files are skipped, files and directories given on
// the command line open where they are, and the Title list reads long names in any encoding.
#include "driver/smf_builder.h"
#include "e2e/headless_harness.h"
#include "e2e/run_outputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

namespace fs = std::filesystem;
using e2e::ScreenDump;
using e2e::SongDirectory;
using e2e::Wav;
namespace layout = e2e::layout;

constexpr double kA4 = 440.0, kE5 = 659.3, kC6 = 1046.5;

// One second of an ocarina (nearly a sine) at the key's pitch, played once: its loop start at
// the very end makes a loop too short to repeat.
test::Bytes Song(std::string_view title, uint8_t key, uint32_t ticks = 960) {
  test::TrackBytes track;
  if (!title.empty()) track.Meta(0, 0x03, title);
  track.Raw(0, {0xC0, 79}).Raw(0, {0x90, key, 110}).Raw(ticks, {0x80, key, 0});
  return test::Smf(0, 480, {track.Meta(0, 0x06, "loopStart").End()});
}

// A directory of songs of its own, drive E:, beside the program directory of a SongDirectory.
class PlayOnTest : public ::testing::Test {
 protected:
  fs::path List() const { return fs::path(dir_.Output("list")); }
  void SetUp() override { fs::create_directories(List()); }
  void Write(const std::string& name, const test::Bytes& bytes) const {
    std::ofstream out(List() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  void WriteThreeSongs() const {
    Write("A.MID", Song("First song", 69));
    Write("B.MID", Song("Second song", 76));
    Write("C.MID", Song("Third song", 84));
  }
  // An option of the MIDI module in the program's KAVO.CFG, in place of its default.
  void SetOption(const std::string& default_option, const std::string& option) const {
    const std::string cfg = (dir_.program() / "KAVO.CFG").string();
    const std::vector<uint8_t> bytes = e2e::ReadFileBytes(cfg);
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(default_option);
    ASSERT_NE(at, std::string::npos) << "the default KAVO.CFG sets " << default_option;
    text.replace(at, default_option.size(), option);
    std::ofstream(cfg, std::ios::binary) << text;
  }
  // The play mode (its /P option).
  void SetPlayMode(int mode) const { SetOption("/P0", "/P" + std::to_string(mode)); }
  std::string Dump(const std::string& name) const { return "dump " + dir_.Output(name) + "; "; }
  std::string Shot(const std::string& name) const { return "shot " + dir_.Output(name) + "; "; }
  // kavo --headless with the given paths (relative to the song directory, where it starts).
  int Run(const std::string& script, std::vector<std::string> paths,
          std::vector<std::string> more = {}) const {
    more.insert(more.end(), {"--drive", "A=" + dir_.program().string(), "--drive",
                             "E=" + List().string(), "--wav", dir_.Output("sound.wav")});
    more.insert(more.end(), paths.begin(), paths.end());
    return e2e::RunHeadlessIn(dir_.program().string(), List().string(), script, more);
  }

  SongDirectory dir_;
};

// The pitch of each song heard in turn: a song begins where sound follows a quarter of a second
// of near silence; its pitch is counted from rising zero crossings in its loud part.
std::vector<double> SongPitches(const Wav& wav) {
  const size_t window = Wav::Frames(0.01);
  std::vector<double> pitches;
  int quiet_windows = 25;
  for (size_t at = 0; at + window <= wav.frames(); at += window) {
    const int peak = wav.Peak(at, window);
    if (peak < 100) {
      ++quiet_windows;
      continue;
    }
    if (quiet_windows >= 25) {
      const size_t first = at + Wav::Frames(0.2), count = Wav::Frames(0.5);
      int crossings = 0;
      for (size_t f = first + 1; f < first + count && f < wav.frames(); ++f) {
        crossings += wav.samples[2 * (f - 1)] < 0 && wav.samples[2 * f] >= 0;
      }
      pitches.push_back(crossings / 0.5);
    }
    quiet_windows = 0;
  }
  return pitches;
}

void ExpectPitches(const std::vector<double>& heard, const std::vector<double>& expected) {
  ASSERT_EQ(heard.size(), expected.size());
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_NEAR(heard[i], expected[i], expected[i] * 0.03) << "song " << i;
  }
}

TEST_F(PlayOnTest, NextPlaysEachFileOfTheDirectoryInTurnThenStops) {
  WriteThreeSongs();
  // Each song is a second with a second's tail: A from the start, B from 2 s, C from 4 s.
  ASSERT_EQ(Run("wait 500ms; " + Dump("a") + "wait 2000ms; " + Dump("b") + Shot("b.png") +
                    "wait 2000ms; " + Dump("c") + "wait 3000ms; " + Dump("end"),
                {"A.MID"}),
            2);
  const ScreenDump a(dir_.Output("a")), b(dir_.Output("b")), c(dir_.Output("c")),
      end(dir_.Output("end"));
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && end.ok());
  // The message area (Playing line and information lines) follows the song.
  const auto same_message = [](const ScreenDump& x, const ScreenDump& y) {
    return x.SameRegion(y, layout::kMessageRow, layout::kMessageRows, 0, 80);
  };
  EXPECT_FALSE(same_message(a, b));
  EXPECT_FALSE(same_message(b, c));
  EXPECT_FALSE(same_message(a, c));
  EXPECT_TRUE(same_message(c, end));  // after the last, it stops with the last shown
  e2e::ExpectMatchesGolden(dir_.Output("b.png"), "play_on_second_song.png");
  // The clock restarted with each song.
  EXPECT_GE(ShownTime(b), 0);
  EXPECT_LT(ShownTime(b), 30);
  ExpectPitches(SongPitches(Wav(dir_.Output("sound.wav"))), {kA4, kE5, kC6});
}

TEST_F(PlayOnTest, SongsWithoutALoopPointPlayOnceAndOneWithALoopPointLoopsThenFades) {
  // A and C: a second of their note and no loop mark. B: CC 111 makes the whole second its
  // loop; with /F1 it plays one pass, then fades over the next 6 s.
  const auto song = [](uint8_t key, bool loops) {
    test::TrackBytes track;
    if (loops) track.Raw(0, {0xB0, 111, 0});
    track.Raw(0, {0xC0, 79}).Raw(0, {0x90, key, 110}).Raw(960, {0x80, key, 0});
    return test::Smf(0, 480, {track.End()});
  };
  Write("A.MID", song(69, false));
  Write("B.MID", song(76, true));
  Write("C.MID", song(84, false));
  SetOption("/F2", "/F1");
  ASSERT_EQ(Run("wait 12000ms", {"A.MID"}), 2);
  const Wav wav(dir_.Output("sound.wav"));
  // C follows the end of B's fade with no pause between them: they are heard as one.
  ExpectPitches(SongPitches(wav), {kA4, kE5});
  // Times from A's first sound: A to 1 s and its tail to 2 s, B from 2 s (one pass, the fade
  // from 3 s to 9 s), C from 9 s; away from B's note starts at whole seconds.
  const size_t start = wav.FirstSound();
  const auto peak = [&](double from_s) {
    return wav.Peak(start + Wav::Frames(from_s), Wav::Frames(0.2));
  };
  const int full = peak(2.3);
  EXPECT_GT(full, 1000);
  EXPECT_GT(peak(0.3), full / 2);
  EXPECT_LT(peak(1.7), 100) << "A is not played again";
  EXPECT_NEAR(peak(3.3), full * 0.95, full * 0.1) << "B's second pass at the fade's start";
  EXPECT_NEAR(peak(6.5), full * 0.42, full * 0.1);
  EXPECT_LT(peak(8.8), full / 10);
  EXPECT_GT(peak(9.3), full / 2) << "C follows the fade at once";
  EXPECT_LT(peak(10.8), 100) << "C is not played again";
}

TEST_F(PlayOnTest, BrokenFileInTheMiddleIsSkippedWithAMessage) {
  Write("A.MID", Song("First song", 69));
  Write("B.MID", {'M', 'T', 'h', 'd', 0, 0, 0, 6});
  Write("C.MID", Song("Third song", 84));
  ASSERT_EQ(Run("wait 2500ms; " + Shot("skipped.png") + "wait 1000ms", {"A.MID"}), 2);
  e2e::ExpectMatchesGolden(dir_.Output("skipped.png"), "play_on_skipped.png");
  ExpectPitches(SongPitches(Wav(dir_.Output("sound.wav"))), {kA4, kC6});
}

TEST_F(PlayOnTest, RepeatOnePlaysTheSameSongAgain) {
  WriteThreeSongs();
  SetPlayMode(3);
  ASSERT_EQ(Run("wait 5500ms", {"B.MID"}), 2);
  ExpectPitches(SongPitches(Wav(dir_.Output("sound.wav"))), {kE5, kE5, kE5});
}

// The pitch heard over [from, from + 0.2 s), from rising zero crossings; 0 in silence.
double PitchAt(const Wav& wav, double from) {
  const size_t first = Wav::Frames(from), count = Wav::Frames(0.2);
  int crossings = 0;
  for (size_t f = first + 1; f < first + count && f < wav.frames(); ++f) {
    crossings += wav.samples[2 * (f - 1)] < 0 && wav.samples[2 * f] >= 0;
  }
  return crossings / 0.2;
}

TEST_F(PlayOnTest, TransportKeysMoveAtOncePauseAndStepTheVolume) {
  // Songs of four seconds, so that none ends by itself meanwhile.
  Write("A.MID", Song("First song", 69, 3840));
  Write("B.MID", Song("Second song", 76, 3840));
  Write("C.MID", Song("Third song", 84, 3840));
  // The play screen is up at 2 s. B from 2 s on (SHIFT+f7), paused from 2.3 to 2.6 s (f8), A
  // again from 2.9 s (CTRL+f7), then the volume up (CTRL+f9), shown for two seconds.
  ASSERT_EQ(Run("wait 2000ms; " + Dump("a") + "key SHIFT+F7; wait 300ms; " + Dump("next") +
                    "key F8; wait 300ms; " + Dump("paused") + "key F8; wait 300ms; " +
                    Dump("resumed") + "key CTRL+F7; wait 300ms; " + Dump("previous") +
                    "key CTRL+F9; wait 300ms; " + Dump("volume") + "wait 2000ms; " + Dump("after"),
                {"A.MID"}),
            2);
  std::vector<ScreenDump> d;
  for (const char* name : {"a", "next", "paused", "resumed", "previous", "volume", "after"}) {
    d.emplace_back(dir_.Output(name));
    ASSERT_TRUE(d.back().ok()) << name;
  }
  const auto same_playing = [](const ScreenDump& x, const ScreenDump& y) {
    return x.SameRegion(y, layout::kMessageRow, 16, 0, 80);
  };
  const auto same_title_line = [](const ScreenDump& x, const ScreenDump& y) {
    return x.SameRegion(y, layout::kMessageBodyRow, 20, 0, 80);
  };
  EXPECT_FALSE(same_playing(d[0], d[1]));     // B's name
  EXPECT_TRUE(same_playing(d[0], d[4]));      // A's again
  EXPECT_FALSE(same_title_line(d[1], d[2]));  // "Paused :"
  EXPECT_TRUE(same_title_line(d[1], d[3]));
  EXPECT_FALSE(same_title_line(d[4], d[5]));  // "Volume : 110 %"
  EXPECT_TRUE(same_title_line(d[4], d[6]));
  const Wav wav(dir_.Output("sound.wav"));
  EXPECT_NEAR(PitchAt(wav, 1.7), kA4, kA4 * 0.03);
  EXPECT_NEAR(PitchAt(wav, 2.05), kE5, kE5 * 0.03);  // at once: no fade of A
  EXPECT_LT(wav.Peak(Wav::Frames(2.37), Wav::Frames(0.18)), 100);
  EXPECT_NEAR(PitchAt(wav, 2.65), kE5, kE5 * 0.03);
  EXPECT_NEAR(PitchAt(wav, 3.05), kA4, kA4 * 0.03);
}

TEST_F(PlayOnTest, ShuffleWithAFixedSeedPlaysEachFileOncePerRoundTheSameEveryTime) {
  WriteThreeSongs();
  SetPlayMode(2);
  const std::string script = "wait 11500ms";
  ASSERT_EQ(Run(script, {"A.MID"}, {"--shuffle-seed", "5"}), 2);
  const std::vector<double> first = SongPitches(Wav(dir_.Output("sound.wav")));
  ASSERT_EQ(Run(script, {"A.MID"}, {"--shuffle-seed", "5"}), 2);
  const std::vector<double> again = SongPitches(Wav(dir_.Output("sound.wav")));
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first, again);
  EXPECT_NEAR(first[0], kA4, kA4 * 0.03);  // the file given starts the first round
  const auto song = [](double hz) { return hz < 550 ? 0 : hz < 850 ? 1 : 2; };
  for (size_t round : {0, 3}) {
    int seen = 0;
    for (size_t i = round; i < round + 3; ++i) seen |= 1 << song(first[i]);
    EXPECT_EQ(seen, 7) << "round from song " << round;
  }
}

TEST_F(PlayOnTest, GivenFilesAreThePlayListInTheirOrder) {
  // Karaoke files and host names ending ".midi" play too; a file may lie in another directory.
  Write("third.kar", Song("Third song", 84));
  fs::create_directories(List() / "more");
  Write("more/Second Song.midi", Song("Second song", 76));
  Write("A.MID", Song("First song", 69));
  ASSERT_EQ(Run("wait 5500ms", {"third.kar", "A.MID", "more/Second Song.midi"}), 2);
  ExpectPitches(SongPitches(Wav(dir_.Output("sound.wav"))), {kC6, kA4, kE5});
}

TEST_F(PlayOnTest, AGivenListSkipsWhatCannotBePlayedAndShowsItsPlace) {
  Write("A.MID", Song("First song", 69));
  Write("B.MID", {'M', 'T', 'h', 'd', 0, 0, 0, 6});
  Write("C.MID", Song("Third song", 84));
  ::testing::internal::CaptureStderr();
  // The information lines paged down to the play list's: where the song stands, what comes.
  ASSERT_EQ(Run("wait 500ms; key ROLLUP; key ROLLUP; key ROLLUP; key ROLLUP; wait 5; " +
                    Shot("list.png") + "wait 3000ms",
                {"A.MID", "B.MID", "gone.mid", "C.MID"}),
            2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "kavo: Skipped: B.MID: a damaged MIDI file\n"
            "kavo: Skipped: gone.mid: no such file or directory\n");
  e2e::ExpectMatchesGolden(dir_.Output("list.png"), "play_list_page.png");
  ExpectPitches(SongPitches(Wav(dir_.Output("sound.wav"))), {kA4, kC6});
}

TEST_F(PlayOnTest, BadPathsEndWithExitStatusOne) {
  WriteThreeSongs();
  fs::create_directories(List() / "empty");
  Write("notes.txt", {'h', 'i'});
  for (const std::vector<std::string>& paths : {std::vector<std::string>{"missing.mid"},
                                                {"empty"},
                                                {"notes.txt"},
                                                {"A.MID", "empty"},
                                                {"notes.txt", "missing.mid"}}) {
    SCOPED_TRACE(paths.back());
    EXPECT_EQ(Run("wait 10", paths), 1);
  }
}

// Long host names in UTF-8 and titles in four encodings, on the Title list.
TEST_F(PlayOnTest, TitleListShowsLongNamesAndTitlesOfEveryEncoding) {
  Write("Twinkle Twinkle (live).mid", Song("", 69));
  Write("\xE3\x81\x8D\xE3\x82\x89\xE3\x81\x8D\xE3\x82\x89\xE6\x98\x9F.mid",
        Song("\xE3\x81\x8D\xE3\x82\x89\xE3\x81\x8D\xE3\x82\x89\xE6\x98\x9F (UTF-8)", 76));
  Write("Caf\xC3\xA9 Cr\xC3\xA8me.midi", Song("Caf\xE9 Cr\xE8me au lait (Latin-1)", 84));
  Write("KAERU.MID", Song("\x83\x4A\x83\x47\x83\x8B\x82\xCC\x89\xCC (Shift-JIS)", 72));
  Write("M\xC3\xBCller \xE2\x80\x93 Lied.kar", Song("", 64));
  // Started on the directory: TAB opens the Filer there, NFER the Title list.
  ASSERT_EQ(
      Run("wait 112; key TAB; wait 5; key NFER; wait 30; " + Shot("titles.png"), {List().string()}),
      2);
  e2e::ExpectMatchesGolden(dir_.Output("titles.png"), "title_list_encodings.png");
}

}  // namespace
}  // namespace kavo
