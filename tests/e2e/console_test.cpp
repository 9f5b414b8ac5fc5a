// The whole program playing the demo NSF: its voices light the keys of their own parts of the
// tune (melody, harmony, bass, drum) on their own lines, the meters move, the labels are the
// voices'; and a MIDI file, the NSF and a tracker module share one run.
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

std::string Select(int entry) { return e2e::Select(entry, "RIGHT"); }

// Lit keys (colour 8) of status line `line` in one byte column of its keyboard.
int LitAt(const ScreenDump& d, int line, int column) {
  const int pitch = layout::TrackPitch(16);
  return d.CountColour(8, layout::kFirstTrackRow + line * pitch, pitch - 1, column, 1);
}

// The keyboard's byte columns of each voice's keys (two octaves a 7-byte group from key 24):
// the melody B4-C6, the harmony E4-B4, the bass G2-D3, the drum on its fixed key (C4).
struct Voice {
  std::string_view name;
  int first_column, last_column;
};
constexpr Voice kVoices[] = {
    {"square 1: melody", 65, 70},
    {"square 2: harmony", 63, 65},
    {"triangle: bass", 57, 59},
    {"noise: drum", 62, 62},
};

TEST(ConsolePlayTest, TheDemoNsfsVoicesLightTheirPartsKeys) {
  // The Filer lists KIRAKIRA, ODETOJOY, SAKURA (.MID), GROOVE.RMI, YANKEE.NSF.
  const SongDirectory dir({.console = true, .tracks = 0});
  const std::string shot = dir.Output("playing.png");
  std::string script = std::string(kOpenFiler) + Select(4) + "key RETURN; wait 3000ms; ";
  constexpr int kDumps = 8;
  for (int i = 0; i < kDumps; ++i) script += Dump(dir, "at" + std::to_string(i)) + "wait 130ms; ";
  ASSERT_EQ(RunInSongs(dir, script + "key TAB; wait 5; shot " + shot), 2);
  std::vector<ScreenDump> dumps;
  for (int i = 0; i < kDumps; ++i) {
    dumps.emplace_back(dir.Output("at" + std::to_string(i)));
    ASSERT_TRUE(dumps.back().ok());
  }
  for (size_t v = 0; v < std::size(kVoices); ++v) {
    SCOPED_TRACE(kVoices[v].name);
    const int line = static_cast<int>(v);
    int lit = 0;
    for (const ScreenDump& d : dumps) {
      for (int column = layout::kKeyboardColumn;
           column < layout::kKeyboardColumn + layout::kKeyboardColumns; ++column) {
        const bool own = column >= kVoices[v].first_column && column <= kVoices[v].last_column;
        if (own) {
          lit += LitAt(d, line, column) > 0;
        } else {
          EXPECT_EQ(LitAt(d, line, column), 0) << "column " << column;
        }
      }
    }
    EXPECT_GE(lit, kDumps / 2);
  }
  // The sample channel and the lines below the NSF's five voices light nothing.
  for (const ScreenDump& d : dumps) e2e::LitLinesOnlyAbove(d, 4);
  int raised = 0;
  for (int i = 0; i < 4; ++i) raised += e2e::MeterTop(dumps[0], i) >= 2;
  EXPECT_GE(raised, 3);
  for (int i = 5; i < 28; ++i) EXPECT_LE(e2e::MeterTop(dumps[0], i), 1) << "meter " << i;
  EXPECT_FALSE(dumps[0].SameRegion(dumps[1], 0, 32, layout::kMeterColumn, 2 * 4));
  e2e::ExpectMatchesGolden(shot, "playing_nsf.png");
}

// SAKURA.MID from the Filer, then YANKEE.NSF, then the previous file (CTRL+f7): KOROBEI.XM.
TEST(ConsoleRunTest, MidiTheNsfAndAModulePlayInOneRun) {
  // The Filer lists KIRAKIRA, ODETOJOY, SAKURA (.MID), GROOVE.RMI, FRERE.MOD, KOROBEI.XM,
  // YANKEE.NSF.
  const SongDirectory dir({.modules = true, .console = true, .tracks = 0});
  ASSERT_EQ(RunInSongs(dir, std::string(kOpenFiler) + Select(2) + "key RETURN; wait 2000ms; " +
                                Dump(dir, "midi") + "key TAB; wait 5; " + Select(4) +
                                "key RETURN; wait 3000ms; " + Dump(dir, "nsf") +
                                "key CTRL+F7; wait 3000ms; " + Dump(dir, "xm")),
            2);
  const ScreenDump midi(dir.Output("midi")), nsf(dir.Output("nsf")), xm(dir.Output("xm"));
  ASSERT_TRUE(midi.ok() && nsf.ok() && xm.ok());
  EXPECT_GT(e2e::ShownTempo(midi), 0);
  // The NSF: keys on its four sounding voices only.
  EXPECT_GE(e2e::LitLinesOnlyAbove(nsf, 4), 3);
  // The module: keys beyond the NSF's voices, on its eight channels.
  int beyond = 0;
  for (int line = 4; line < 8; ++line) beyond += LitKeys(xm, line) > 0;
  EXPECT_GE(beyond, 1);
  EXPECT_GT(e2e::ShownTempo(xm), 0);
}

}  // namespace
}  // namespace kavo
