// The whole program playing the demo AdLib song: keys and meters on the OPL2 channels and rhythm
// drums it plays, none on the others, each track labelled; and a MIDI file, the AdLib song and a
// tracker module in one run, the play mode moving between them.
#include "demogen/demo_adlib.h"
#include "e2e/song_runs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kavo::e2e {
namespace {

// Without the modules the Filer lists KIRAKIRA, ODETOJOY, SAKURA (.MID), GROOVE.RMI, then
// AMAZING.IMF.
constexpr int kAdlibSong = 4;
// The song's tracks: channels 1 to 9, then BD, SD, TOM, CYM, HH.
constexpr int kTracks = 14;

TEST(AdlibPlayTest, KeysAndMetersLightTheChannelsAndDrumsTheSongPlays) {
  const SongDirectory dir({.adlib = true, .tracks = 0});
  const std::string shot = dir.Output("playing.png");
  std::string script = std::string(kOpenFiler) + Select(kAdlibSong, "RIGHT") + "key RETURN; ";
  // Every 200 ms: the bass drum's hits (on each bar's first beat) last 166 ms.
  constexpr int kDumps = 40;
  for (int i = 0; i < kDumps; ++i) script += "wait 200ms; " + Dump(dir, "at" + std::to_string(i));
  ASSERT_EQ(RunInSongs(dir, script + "key TAB; wait 5; shot " + shot), 2);
  // The tracks the generator wrote notes for.
  std::set<int> played;
  for (const demo::OplNote& n : demo::AmazingGraceNotes()) {
    played.insert(n.channel == demo::kRhythmBassDrum ? 9
                  : n.channel == demo::kRhythmHiHat  ? 13
                                                     : n.channel);
  }
  std::set<int> lit;
  for (int i = 0; i < kDumps; ++i) {
    const ScreenDump d(dir.Output("at" + std::to_string(i)));
    ASSERT_TRUE(d.ok());
    for (int line = 0; line < 16; ++line) {
      if (LitKeys(d, line) > 0) lit.insert(line);
    }
    for (int m = kTracks; m < 28; ++m) EXPECT_LE(MeterTop(d, m), 1) << "meter " << m;
  }
  EXPECT_EQ(lit, played);
  ExpectMatchesGolden(shot, "playing_imf.png");
}

// With the modules beside them the Filer lists GROOVE.RMI (entry 3), FRERE.MOD, KOROBEI.XM and
// AMAZING.IMF: GROOVE.RMI plays, then the AdLib song (three entries on from the Filer's cursor,
// left on GROOVE.RMI), then FRERE.MOD (two back).
TEST(AdlibRunTest, MidiAdlibAndAModulePlayInOneRun) {
  const SongDirectory dir({.modules = true, .adlib = true, .tracks = 0});
  ASSERT_EQ(
      RunInSongs(dir, std::string(kOpenFiler) + Select(3, "RIGHT") + "key RETURN; wait 2000ms; " +
                          Dump(dir, "midi") + "key TAB; wait 5; " + Select(3, "RIGHT") +
                          "key RETURN; wait 3000ms; " + Dump(dir, "adlib") + "key TAB; wait 5; " +
                          Select(2, "LEFT") + "key RETURN; wait 2000ms; " + Dump(dir, "mod")),
      2);
  const ScreenDump midi(dir.Output("midi")), adlib(dir.Output("adlib")), mod(dir.Output("mod"));
  ASSERT_TRUE(midi.ok() && adlib.ok() && mod.ok());
  EXPECT_GT(ShownTempo(midi), 0);
  // The AdLib song: its chords held on channels 4 to 6, nothing on the channels and drums it
  // leaves unplayed (GROOVE lit channel 10's drums).
  for (const int line : {3, 4, 5}) EXPECT_GT(LitKeys(adlib, line), 0) << "line " << line;
  for (const int line : {6, 7, 8, 10, 11, 12, 14, 15}) {
    EXPECT_EQ(LitKeys(adlib, line), 0) << "line " << line;
  }
  EXPECT_EQ(ShownTempo(mod), 125);
}

}  // namespace
}  // namespace kavo::e2e
