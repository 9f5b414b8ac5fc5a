#include "demogen/demo_modules.h"

#include <vector>

namespace kavo::demo {
namespace {

// A MIDI key number as the module note that sounds it (samples are 32-sample cycles).
constexpr uint8_t Key(int midi_key) { return static_cast<uint8_t>(midi_key + 1); }
constexpr int kRowsPerBeat = 4;
constexpr int kRowsPerBar = 4 * kRowsPerBeat;
// ProTracker's extended effect E, command C: cut the note at tick 3 of the row.
constexpr uint8_t kEffectExtended = 0x0E;
constexpr uint8_t kCutAtTick3 = 0xC3;
constexpr uint8_t kEffectJump = 0x0B;

struct Step {
  int key;  // 0: a rest
  int rows;
};

// Puts a line of notes on one channel from row `row` of the song (patterns of 64 rows), each
// ended by a cut on its last row so that repeated notes are heard apart.
void Lay(TrackerSong& song, int channel, int row, const std::vector<Step>& steps,
         uint8_t instrument, int transpose, bool cut = true) {
  for (const Step& s : steps) {
    if (s.key > 0) {
      Cell& c = song.At(row / 64, row % 64, channel);
      c.note = Key(s.key + transpose);
      c.instrument = instrument;
      if (cut && s.rows > 1) {
        const int last = row + s.rows - 1;
        Cell& end = song.At(last / 64, last % 64, channel);
        end.effect = kEffectExtended;
        end.param = kCutAtTick3;
      }
    }
    row += s.rows;
  }
}

constexpr int E2 = 40, G2 = 43, A2 = 45, C3 = 48, D3 = 50, G3 = 55, B3 = 59, C4 = 60, D4 = 62,
              E4 = 64, F4 = 65, G4 = 67, A4 = 69, B4 = 71, C5 = 72, D5 = 74, E5 = 76, F5 = 77,
              G5 = 79, A5 = 81;

}  // namespace

TrackerSong FrereJacques() {
  TrackerSong song;
  song.title = "Frere Jacques";
  song.channels = 4;
  song.speed = 6;
  song.tempo = 125;
  for (int p = 0; p < 4; ++p) song.patterns.emplace_back(64, 4);
  song.orders = {0, 1, 2, 3};
  // Sample volumes that give it the loudness of the other demo songs.
  song.samples = {
      {"Square lead", SquareCycle(48), 0, 32, 31},
      {"Triangle flute", TriangleCycle(100), 0, 32, 42},
      {"Saw horn", SawCycle(40), 0, 32, 26},
      {"Thin square", SquareCycle(40, 8), 0, 32, 26},
  };
  const int q = kRowsPerBeat, e = q / 2, h = 2 * q;
  const std::vector<Step> bars[8] = {
      {{C4, q}, {D4, q}, {E4, q}, {C4, q}},
      {{C4, q}, {D4, q}, {E4, q}, {C4, q}},
      {{E4, q}, {F4, q}, {G4, h}},
      {{E4, q}, {F4, q}, {G4, h}},
      {{G4, e}, {A4, e}, {G4, e}, {F4, e}, {E4, q}, {C4, q}},
      {{G4, e}, {A4, e}, {G4, e}, {F4, e}, {E4, q}, {C4, q}},
      {{C4, q}, {G3, q}, {C4, h}},
      {{C4, q}, {G3, q}, {C4, h}},
  };
  // Song bars 0 to 15: voice v enters at bar 2v and goes round the eight bars; bars 8 to 15
  // (orders 2 and 3) are the full round, which the song repeats.
  const int transpose[4] = {0, 12, 0, 12};
  for (int bar = 0; bar < 16; ++bar) {
    for (int v = 0; v < 4; ++v) {
      if (bar < 2 * v) continue;
      Lay(song, v, bar * kRowsPerBar, bars[(bar - 2 * v) % 8], static_cast<uint8_t>(v + 1),
          transpose[v]);
    }
  }
  Cell& jump = song.At(3, 63, 3);
  jump.effect = kEffectJump;
  jump.param = 2;
  return song;
}

TrackerSong Korobeiniki() {
  TrackerSong song;
  song.title = "Korobeiniki";
  song.message =
      "Korobeiniki (The Peddlers)\n"
      "Russian folk song, public domain.\n"
      "Arranged for the KAVO demo directory;\n"
      "every sample is synthesised by demogen.";
  song.channels = 8;
  song.speed = 6;
  song.tempo = 140;
  song.patterns.emplace_back(64, 8);
  song.patterns.emplace_back(64, 8);
  song.orders = {0, 1};
  song.samples = {
      {"Lead square", SquareCycle(40), 0, 32, 44, 128},
      {"Harmony triangle", TriangleCycle(90), 0, 32, 40, 88},
      {"Bass saw", SawCycle(50), 0, 32, 52, 128},
      {"Pad triangle", TriangleCycle(70), 0, 32, 26, 176},
      {"Kick", KickHit(2400, 120), 0, 0, 64, 128},
      {"Snare", NoiseHit(2000, 100, 7), 0, 0, 44, 144},
      {"Hi-hat", NoiseHit(500, 60, 11), 0, 0, 30, 100},
  };
  const int q = kRowsPerBeat, e = q / 2, h = 2 * q, dq = q + e;
  const std::vector<Step> melody = {{E5, q},  {B4, e}, {C5, e}, {D5, q}, {C5, e}, {B4, e},  //
                                    {A4, q},  {A4, e}, {C5, e}, {E5, q}, {D5, e}, {C5, e},  //
                                    {B4, dq}, {C5, e}, {D5, q}, {E5, q},                    //
                                    {C5, q},  {A4, q}, {A4, h},                             //
                                    {0, e},   {D5, q}, {F5, e}, {A5, q}, {G5, e}, {F5, e},  //
                                    {E5, dq}, {C5, e}, {E5, q}, {D5, e}, {C5, e},           //
                                    {B4, q},  {B4, e}, {C5, e}, {D5, q}, {E5, q},           //
                                    {C5, q},  {A4, q}, {A4, q}, {0, q}};
  Lay(song, 0, 0, melody, 1, 0);
  // The harmony a sixth below, as the tune is often sung.
  Lay(song, 1, 0, melody, 2, -9);
  const int roots[8] = {A2, E2, A2, A2, D3, C3, G2, A2};
  const int pad[8][2] = {{C4, E4}, {B3, E4}, {C4, E4}, {C4, E4},
                         {D4, F4}, {C4, E4}, {B3, D4}, {C4, E4}};
  for (int bar = 0; bar < 8; ++bar) {
    const int row = bar * kRowsPerBar;
    std::vector<Step> bass;
    for (int i = 0; i < 8; ++i) bass.push_back({roots[bar] + (i % 2 ? 12 : 0), e});
    Lay(song, 2, row, bass, 3, 0);
    Lay(song, 3, row, {{pad[bar][0], kRowsPerBar}}, 4, 0);
    Lay(song, 4, row, {{pad[bar][1], kRowsPerBar}}, 4, 0);
    // Kick on beats 1 and 3, snare on 2 and 4, hi-hat on every eighth (the off-beats softer).
    for (int beat = 0; beat < 4; ++beat) {
      const int r = row + beat * q;
      song.At(r / 64, r % 64, beat % 2 ? 6 : 5) = {Key(C4), uint8_t(beat % 2 ? 6 : 5)};
      song.At(r / 64, r % 64, 7) = {Key(C5), 7};
      song.At((r + e) / 64, (r + e) % 64, 7) = {Key(C5), 7, 0x10 + 40};
    }
  }
  return song;
}

}  // namespace kavo::demo
