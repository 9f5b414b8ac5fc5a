// The whole program playing the demo register logs: the YM2608 and YM2203 pieces light keys and
// meters on their chips' channels only and name each channel's instrument on its status line;
// and a MIDI file, a tracker module and a log share one run, the play mode moving between them.
#include "e2e/song_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

using e2e::Dump;
using e2e::kOpenFiler;
using e2e::LitKeys;
using e2e::RunInSongs;
using e2e::ScreenDump;
using e2e::SongDirectory;
namespace layout = e2e::layout;

std::string Select(int entry, std::string_view key = "RIGHT") { return e2e::Select(entry, key); }

// The Filer lists KIRAKIRA, ODETOJOY, SAKURA (.MID), GROOVE.RMI, FRERE.MOD, KOROBEI.XM on its
// first row and FURELISE.VGM, GREENSLV.VGM, FURELISE.S98 on the second.
constexpr int kYm2203Log = 6, kYm2608Log = 7;

struct LogCase {
  std::string_view name;
  int entry;
  int channels;  // the chip's tracks: FM, SSG, rhythm, ADPCM
  std::string_view golden;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogPlayTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogPlayTest, KeysMetersAndStatusLinesFollowTheChipsChannels) {
  const LogCase& c = GetParam();
  const SongDirectory dir({.modules = true, .logs = true, .tracks = 0});
  const std::string shot = dir.Output("playing.png");
  ASSERT_EQ(RunInSongs(dir, std::string(kOpenFiler) + Dump(dir, "idle") + Select(c.entry) +
                                "key RETURN; wait 10000ms; " + Dump(dir, "playing") + "wait 10; " +
                                Dump(dir, "later") + "key TAB; wait 5; shot " + shot),
            2);
  const ScreenDump idle(dir.Output("idle")), playing(dir.Output("playing")),
      later(dir.Output("later"));
  ASSERT_TRUE(idle.ok() && playing.ok() && later.ok());

  // Keys light on the chip's channels, and nowhere below them.
  int lit_lines = 0;
  for (int line = 0; line < 16; ++line) {
    if (line < c.channels) {
      lit_lines += LitKeys(playing, line) > 0;
    } else {
      EXPECT_EQ(LitKeys(playing, line), 0) << "line " << line;
    }
  }
  EXPECT_GE(lit_lines, 2);

  // Meters rise only on the chip's channels, and move.
  for (int i = c.channels; i < 28; ++i) EXPECT_LE(e2e::MeterTop(playing, i), 1) << "meter " << i;
  int raised = 0;
  for (int i = 0; i < c.channels; ++i) raised += e2e::MeterTop(playing, i) >= 2;
  EXPECT_GE(raised, 2);
  EXPECT_FALSE(playing.SameRegion(later, 0, 32, layout::kMeterColumn, 2 * c.channels));

  // Every channel of the chip names its instrument; the lines beyond are blank after the label.
  const int pitch = layout::TrackPitch(16);
  for (int line = 0; line < 16; ++line) {
    const int row = layout::kFirstTrackRow + line * pitch;
    const int text = playing.CountColour(1, row, pitch - 1, 3, layout::kStatusColumns - 3);
    if (line < c.channels) {
      EXPECT_GT(text, 0) << "line " << line;
    } else {
      EXPECT_EQ(text, 0) << "line " << line;
    }
  }
  e2e::ExpectMatchesGolden(shot, std::string(c.golden));
}

INSTANTIATE_TEST_SUITE_P(
    Demo, LogPlayTest,
    ::testing::Values(LogCase{"Ym2203Vgm", kYm2203Log, 6, "playing_ym2203.png"},
                      LogCase{"Ym2608Vgm", kYm2608Log, 11, "playing_ym2608.png"}),
    [](const auto& info) { return std::string(info.param.name); });

// GREENSLV.VGM, then ODETOJOY.MID (the entry above it): the labels under the meters and at the
// start of the status lines name the chip's channels while the log plays, and are the channels'
// numbers again, as at start-up, once the MIDI song plays.
TEST(LogRunTest, ChannelLabelsNameTheChipsChannelsThenNumbersAgain) {
  const SongDirectory dir({.modules = true, .logs = true, .tracks = 0});
  ASSERT_EQ(RunInSongs(dir, std::string(kOpenFiler) + Dump(dir, "idle") + Select(kYm2608Log) +
                                "key RETURN; wait 1000ms; " + Dump(dir, "log") +
                                "key UP; key RETURN; wait 1000ms; " + Dump(dir, "midi")),
            2);
  const ScreenDump idle(dir.Output("idle")), log(dir.Output("log")), midi(dir.Output("midi"));
  ASSERT_TRUE(idle.ok() && log.ok() && midi.ok());
  constexpr int kLabelRow = 48, kLabelRows = 14;
  const int status_rows = 16 * layout::TrackPitch(16);
  for (int meter = 0; meter < 28; ++meter) {
    SCOPED_TRACE(meter);
    const int column = layout::kMeterColumn + 2 * meter;
    // The YM2608's eleven channels are labelled FM1 to ADP, the rest keep their numbers.
    EXPECT_EQ(idle.SameRegion(log, kLabelRow, kLabelRows, column, 2), meter >= 11);
    EXPECT_TRUE(idle.SameRegion(midi, kLabelRow, kLabelRows, column, 2));
  }
  EXPECT_FALSE(idle.SameRegion(log, layout::kFirstTrackRow, status_rows, 0, 2));
  EXPECT_TRUE(idle.SameRegion(midi, layout::kFirstTrackRow, status_rows, 0, 2));
}

// SAKURA.MID, then the next song (SHIFT+f7) three times: GROOVE.RMI, FRERE.MOD, KOROBEI.XM,
// which plays once and ends; the play mode goes on to the first log.
TEST(LogRunTest, MidiModulesAndALogPlayInOneRun) {
  const SongDirectory dir({.modules = true, .logs = true, .tracks = 0});
  dir.SetOption("/F2", "/F-1");
  ASSERT_EQ(RunInSongs(dir, std::string(kOpenFiler) + Select(2) + "key RETURN; wait 2000ms; " +
                                Dump(dir, "midi") + "key SHIFT+F7; wait 1000ms; key SHIFT+F7; " +
                                "wait 2000ms; " + Dump(dir, "mod") + "key SHIFT+F7; " +
                                "wait 16000ms; " + Dump(dir, "log")),
            2);
  const ScreenDump midi(dir.Output("midi")), mod(dir.Output("mod")), log(dir.Output("log"));
  ASSERT_TRUE(midi.ok() && mod.ok() && log.ok());
  EXPECT_GT(e2e::ShownTempo(midi), 0);
  EXPECT_EQ(e2e::ShownTempo(mod), 125);
  // The log: keys on a YM2203's six tracks only (the module before it lit eight).
  int lit = 0;
  for (int line = 0; line < 16; ++line) {
    if (line < 6) {
      lit += LitKeys(log, line) > 0;
    } else {
      EXPECT_EQ(LitKeys(log, line), 0) << "line " << line;
    }
  }
  EXPECT_GE(lit, 2);
}

}  // namespace
}  // namespace kavo
