// Writes KAVO's demo songs: public-domain melodies (and one of our own) arranged over all
// sixteen MIDI channels, with drums, several tempos and loop points, titled in Japanese
// (Shift-JIS, in the first track's name) and English; and two tracker modules, a MOD and an
// XM, whose samples are synthesised; and two VGM register logs for the PC-98's FM chips, the
// YM2608 and the YM2203 (the latter also as S98); an IMF file for the AdLib's OPL2; and an NSF
// whose own 6502 program plays a traditional tune on the NES's sound chip.
// Usage: demogen OUTPUT_DIR
#include "demogen/console_writer.h"
#include "demogen/demo_adlib.h"
#include "demogen/demo_logs.h"
#include "demogen/demo_modules.h"
#include "demogen/smf_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kavo::demo::Append;
using kavo::demo::AppendText;
using kavo::demo::Bytes;
using kavo::demo::Chunk;
using kavo::demo::Le32;
using kavo::demo::Vlq;

constexpr int kPpq = 480;
constexpr int kBeat = kPpq;
constexpr int kBar = 4 * kBeat;

struct TimedEvent {
  int tick;
  int order;  // at one tick: releases first, then controls, then notes
  Bytes bytes;
};

struct Track {
  std::string name;
  std::vector<TimedEvent> events;

  void Add(int tick, int order, Bytes b) { events.push_back({tick, order, std::move(b)}); }
  void Note(int ch, int tick, int dur, int key, int vel) {
    if (key < 0 || key > 127 || dur <= 0) return;
    Add(tick, 2, {uint8_t(0x90 | ch), uint8_t(key), uint8_t(std::clamp(vel, 1, 127))});
    Add(tick + dur, 0, {uint8_t(0x80 | ch), uint8_t(key), 0});
  }
  void Control(int ch, int tick, int control, int value) {
    Add(tick, 1, {uint8_t(0xB0 | ch), uint8_t(control), uint8_t(value)});
  }
  void Program(int ch, int tick, int program) {
    Add(tick, 1, {uint8_t(0xC0 | ch), uint8_t(program)});
  }
  void Meta(int tick, uint8_t type, const std::string& text) {
    Bytes b = {0xFF, type, uint8_t(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    Add(tick, 1, b);
  }
  void Tempo(int tick, int bpm) {
    const int us = 60'000'000 / bpm;
    Add(tick, 1, {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
  }
};

Bytes TrackChunk(Track t, int end_tick) {
  std::stable_sort(t.events.begin(), t.events.end(), [](const TimedEvent& a, const TimedEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  Bytes data;
  int now = 0;
  if (!t.name.empty()) {
    Vlq(data, 0);
    Append(data, {0xFF, 0x03, uint8_t(t.name.size())});
    AppendText(data, t.name);
  }
  for (const TimedEvent& e : t.events) {
    Vlq(data, static_cast<uint32_t>(e.tick - now));
    now = e.tick;
    Append(data, e.bytes);
  }
  Vlq(data, static_cast<uint32_t>(std::max(0, end_tick - now)));
  Append(data, {0xFF, 0x2F, 0x00});
  return Chunk("MTrk", data);
}

Bytes Smf(int format, const std::vector<Track>& tracks, int end_tick) {
  Bytes out =
      kavo::demo::Header(static_cast<uint16_t>(format), static_cast<uint16_t>(tracks.size()), kPpq);
  for (const Track& t : tracks) Append(out, TrackChunk(t, end_tick));
  return out;
}

// All tracks merged into one, for a format-0 file.
Track Merge(const std::vector<Track>& tracks, const std::string& name) {
  Track all{name, {}};
  for (const Track& t : tracks)
    all.events.insert(all.events.end(), t.events.begin(), t.events.end());
  return all;
}

Bytes Riff(const Bytes& smf) {
  Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
  Le32(out, static_cast<uint32_t>(smf.size()));
  Append(out, smf);
  if (smf.size() & 1) out.push_back(0);
  const auto riff = static_cast<uint32_t>(out.size() - 8);
  out[4] = uint8_t(riff), out[5] = uint8_t(riff >> 8), out[6] = uint8_t(riff >> 16);
  out[7] = uint8_t(riff >> 24);
  return out;
}

// A melody note: key (0 = rest) and length in eighths.
struct MelodyNote {
  int key;
  int eighths;
};
// A chord for a span of beats: root key (for the bass) and minor or major.
struct Chord {
  int root;
  bool minor;
  int beats;
};

struct Arrangement {
  std::vector<int> programs;  // sixteen
  int drum_style = 0;         // 0 straight beat, 1 soft toms and shaker, 2 busy groove
  int intro_bars = 0;         // bars of accompaniment before the melody starts
  // The channels' volumes (CC 7) in per cent of the usual mix, so that every demo song plays at
  // about the same loudness (a CC 7 step of 12 % is about 2 dB).
  int volume_percent = 100;
};

// Spreads one melody and its chords over the sixteen channels.
std::vector<Track> Arrange(const std::vector<MelodyNote>& melody, const std::vector<Chord>& chords,
                           const Arrangement& a, int* end_tick) {
  std::vector<Track> t(16);
  static const char* kNames[16] = {"Melody",   "Melody 8va", "Pad 1",  "Pad 2", "Pad 3", "Bass",
                                   "Arpeggio", "Choir",      "Brass",  "Drums", "Harp",  "Harmony",
                                   "Timpani",  "Celesta",    "Guitar", "Drone"};
  static const int kPans[16] = {64, 80, 30, 98, 64, 64, 20, 44, 84, 64, 108, 50, 64, 96, 36, 64};
  static const int kVolumes[16] = {110, 60,  70, 70, 60, 105, 65, 55,
                                   70,  100, 70, 70, 80, 60,  65, 45};
  for (int ch = 0; ch < 16; ++ch) {
    t[ch].name = kNames[ch];
    if (ch != 9) t[ch].Program(ch, 0, a.programs[ch]);
    t[ch].Control(ch, 0, 7, std::min(127, kVolumes[ch] * a.volume_percent / 100));
    t[ch].Control(ch, 0, 10, kPans[ch]);
    t[ch].Control(ch, 0, 91, ch == 9 ? 30 : 60);
    t[ch].Control(ch, 0, 93, ch == 6 || ch == 13 ? 40 : 10);
  }
  const int start = a.intro_bars * kBar;
  // Melody, its octave double, a harmony a third below, and celesta on every other bar.
  int tick = start;
  for (const MelodyNote& n : melody) {
    const int dur = n.eighths * kBeat / 2;
    if (n.key > 0) {
      const int vel = 96 + (tick % kBar == 0 ? 14 : 0);
      t[0].Note(0, tick, dur - 20, n.key, vel);
      t[1].Note(1, tick, dur - 20, n.key + 12, vel - 20);
      if ((tick / kBar) % 2 == 1) t[13].Note(13, tick, dur / 2, n.key + 12, 70);
      // The harmony follows the chord sounding at this tick.
      int at = 0;
      const Chord* c = &chords.back();
      for (const Chord& ch : chords) {
        if (tick - start < at + ch.beats * kBeat) {
          c = &ch;
          break;
        }
        at += ch.beats * kBeat;
      }
      const int tones[3] = {c->root % 12, (c->root + (c->minor ? 3 : 4)) % 12, (c->root + 7) % 12};
      int below = n.key - 3;
      for (int k = n.key - 3; k > n.key - 10; --k) {
        if (k % 12 == tones[0] || k % 12 == tones[1] || k % 12 == tones[2]) {
          below = k;
          break;
        }
      }
      t[11].Note(11, tick, dur - 20, below, 70);
    }
    tick += dur;
  }
  const int melody_end = tick;
  // Chords: pads, bass, arpeggio, choir, brass, guitar, drone, harp (with the sustain pedal).
  int at = 0;
  int total_beats = 0;
  for (const Chord& c : chords) total_beats += c.beats;
  const int accompaniment_ticks = std::max(melody_end, start + total_beats * kBeat);
  int pass = 0;
  while (at < accompaniment_ticks) {
    for (const Chord& c : chords) {
      if (at >= accompaniment_ticks) break;
      const int len = c.beats * kBeat;
      const int root = 48 + (c.root % 12);
      const int third = root + (c.minor ? 3 : 4);
      const int fifth = root + 7;
      t[2].Note(2, at, len - 10, root + 12, 70);
      t[3].Note(3, at, len - 10, third + 12, 66);
      t[4].Note(4, at, len - 10, fifth + 12, 62);
      t[7].Note(7, at, len - 10, third + 24, 58);
      t[15].Note(15, at, len - 10, root - 12, 60);
      for (int b = 0; b < c.beats; ++b) {
        const int beat = at + b * kBeat;
        t[5].Note(5, beat, kBeat - 40, root - 12 + (b % 2 ? 7 : 0), b == 0 ? 112 : 96);
        const int arp[4] = {root + 12, third + 12, fifth + 12, third + 12};
        t[6].Note(6, beat, kBeat / 2 - 10, arp[b % 4], 72);
        t[6].Note(6, beat + kBeat / 2, kBeat / 2 - 10, arp[(b + 2) % 4] + 12, 64);
        if (b % 2 == 1) {
          for (int k : {root + 12, third + 12, fifth + 12}) t[14].Note(14, beat, kBeat / 3, k, 78);
        }
      }
      if (at % kBar == 0) {
        t[8].Note(8, at, kBeat / 2, third + 12, 84);
        t[8].Note(8, at, kBeat / 2, fifth + 12, 84);
        t[12].Note(12, at, kBeat, root - 12, 90);
      }
      // Harp: a rising arpeggio under the pedal, released before the next chord.
      t[10].Control(10, at, 64, 127);
      for (int i = 0; i < 6; ++i) {
        const int k = (i % 3 == 0 ? root : i % 3 == 1 ? third : fifth) + 12 * (1 + i / 3);
        t[10].Note(10, at + i * kBeat / 4, kBeat / 8, k, 60 + 6 * i);
      }
      t[10].Control(10, at + len - 30, 64, 0);
      at += len;
    }
    ++pass;
  }
  // Drums (channel 10): a crash at the start, then the style's pattern on every beat.
  t[9].Note(9, 0, kBeat, 49, 100);
  for (int beat = 0; beat * kBeat < at; ++beat) {
    const int tk = beat * kBeat;
    switch (a.drum_style) {
      case 0:
        t[9].Note(9, tk, 60, beat % 2 ? 38 : 36, beat % 4 == 0 ? 110 : 96);
        t[9].Note(9, tk, 60, 42, 70);
        t[9].Note(9, tk + kBeat / 2, 60, 42, 56);
        break;
      case 1:
        t[9].Note(9, tk, 120, beat % 4 == 0 ? 41 : 45, beat % 4 == 0 ? 96 : 70);
        t[9].Note(9, tk + kBeat / 2, 40, 70, 60);
        break;
      default:
        t[9].Note(9, tk, 60, 36, 112);
        if (beat % 2) t[9].Note(9, tk, 60, 38, 110);
        for (int s = 0; s < 4; ++s)
          t[9].Note(9, tk + s * kBeat / 4, 30, s % 2 ? 42 : 44, 60 + 10 * (s == 2));
        if (beat % 4 == 3) t[9].Note(9, tk + 3 * kBeat / 4, 60, 36, 90);
        break;
    }
  }
  *end_tick = at;
  return t;
}

std::vector<MelodyNote> Notes(std::initializer_list<std::pair<int, int>> list) {
  std::vector<MelodyNote> out;
  for (auto [k, e] : list) out.push_back({k, e});
  return out;
}

constexpr int C4 = 60, D4 = 62, E4 = 64, F4 = 65, G4 = 67, A4 = 69, B4 = 71, C5 = 72, B3 = 59;

bool Write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Track Conductor(const std::string& title, const std::string& english, int bpm) {
  Track c{title, {}};
  c.Meta(0, 0x02, "Public domain melody; arrangement generated by KAVO demogen");
  c.Meta(0, 0x01, english);
  c.Add(0, 1, {0xFF, 0x58, 0x04, 4, 2, 24, 8});
  c.Tempo(0, bpm);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demogen OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;

  // Twinkle, Twinkle, Little Star (traditional): 100 BPM, no loop point: it plays once.
  {
    const auto line1 = Notes({{C4, 2}, {C4, 2}, {G4, 2}, {G4, 2}, {A4, 2}, {A4, 2}, {G4, 4}});
    const auto line2 = Notes({{F4, 2}, {F4, 2}, {E4, 2}, {E4, 2}, {D4, 2}, {D4, 2}, {C4, 4}});
    const auto line3 = Notes({{G4, 2}, {G4, 2}, {F4, 2}, {F4, 2}, {E4, 2}, {E4, 2}, {D4, 4}});
    std::vector<MelodyNote> m;
    for (const auto* l : {&line1, &line2, &line3, &line3, &line1, &line2})
      m.insert(m.end(), l->begin(), l->end());
    const std::vector<Chord> chords = {
        {C4, false, 4}, {F4, false, 2}, {C4, false, 2}, {F4, false, 2}, {C4, false, 2},
        {G4, false, 2}, {C4, false, 2}, {C4, false, 2}, {F4, false, 2}, {C4, false, 2},
        {G4, false, 2}, {C4, false, 2}, {F4, false, 2}, {C4, false, 2}, {G4, false, 2}};
    Arrangement a{{10, 73, 48, 49, 89, 33, 46, 52, 61, 0, 46, 71, 47, 8, 25, 19}, 0, 0};
    int end = 0;
    auto tracks = Arrange(m, chords, a, &end);
    tracks.insert(
        tracks.begin(),
        Conductor("\x82\xAB\x82\xE7\x82\xAB\x82\xE7\x90\xAF / Twinkle, Twinkle, Little Star",
                  "Twinkle, Twinkle, Little Star", 100));
    ok &= Write(dir, "KIRAKIRA.MID", Smf(1, tracks, end));
  }

  // Sakura Sakura (traditional): 72 BPM, a two-bar intro, then loop markers around the song.
  {
    const auto m = Notes(
        {{A4, 2}, {A4, 2}, {B4, 4}, {A4, 2}, {A4, 2}, {B4, 4}, {A4, 2}, {B4, 2}, {C5, 2}, {B4, 2},
         {A4, 2}, {B4, 1}, {A4, 1}, {F4, 4}, {E4, 2}, {C4, 2}, {E4, 2}, {F4, 2}, {E4, 2}, {E4, 1},
         {C4, 1}, {B3, 4}, {A4, 2}, {B4, 2}, {C5, 2}, {B4, 2}, {A4, 2}, {B4, 1}, {A4, 1}, {F4, 4},
         {E4, 2}, {C4, 2}, {E4, 2}, {F4, 2}, {E4, 2}, {E4, 1}, {C4, 1}, {B3, 4}, {A4, 2}, {A4, 2},
         {B4, 4}, {A4, 2}, {A4, 2}, {B4, 4}, {E4, 2}, {F4, 2}, {B4, 1}, {A4, 1}, {F4, 2}, {E4, 8}});
    const std::vector<Chord> chords = {{A4, true, 4},  {A4, true, 4}, {A4, true, 4}, {F4, false, 4},
                                       {E4, true, 4},  {E4, true, 4}, {A4, true, 4}, {F4, false, 4},
                                       {E4, true, 4},  {E4, true, 4}, {A4, true, 4}, {A4, true, 4},
                                       {F4, false, 4}, {E4, true, 4}, {E4, true, 4}};
    Arrangement a{{107, 72, 49, 50, 91, 32, 46, 53, 60, 0, 46, 77, 116, 9, 24, 20}, 1, 2, 116};
    int end = 0;
    auto tracks = Arrange(m, chords, a, &end);
    Track c = Conductor("\x82\xB3\x82\xAD\x82\xE7\x82\xB3\x82\xAD\x82\xE7 / Sakura Sakura",
                        "Sakura Sakura", 72);
    c.Meta(2 * kBar, 0x06, "loopStart");
    c.Meta(end, 0x06, "loopEnd");
    tracks.insert(tracks.begin(), c);
    ok &= Write(dir, "SAKURA.MID", Smf(1, tracks, end));
  }

  // Ode to Joy (Beethoven): 132 BPM slowing to 112 in the last bars; CC 111 marks the loop start
  // after a one-bar intro.
  {
    const auto a1 = Notes({{E4, 2},
                           {E4, 2},
                           {F4, 2},
                           {G4, 2},
                           {G4, 2},
                           {F4, 2},
                           {E4, 2},
                           {D4, 2},
                           {C4, 2},
                           {C4, 2},
                           {D4, 2},
                           {E4, 2}});
    const auto end1 = Notes({{E4, 3}, {D4, 1}, {D4, 4}});
    const auto end2 = Notes({{D4, 3}, {C4, 1}, {C4, 4}});
    const auto b = Notes({{D4, 2},
                          {D4, 2},
                          {E4, 2},
                          {C4, 2},
                          {D4, 2},
                          {E4, 1},
                          {F4, 1},
                          {E4, 2},
                          {C4, 2},
                          {D4, 2},
                          {E4, 1},
                          {F4, 1},
                          {E4, 2},
                          {D4, 2},
                          {C4, 2},
                          {D4, 2},
                          {G4 - 12, 4}});
    std::vector<MelodyNote> m;
    for (const auto* l : {&a1, &end1, &a1, &end2, &b, &a1, &end2})
      m.insert(m.end(), l->begin(), l->end());
    const std::vector<Chord> chords = {
        {C4, false, 4}, {G4, false, 4}, {C4, false, 2}, {G4, false, 2}, {G4, false, 4},
        {C4, false, 4}, {G4, false, 4}, {C4, false, 2}, {G4, false, 2}, {C4, false, 4},
        {G4, false, 4}, {G4, false, 2}, {C4, false, 2}, {G4, false, 4}, {G4, false, 4},
        {C4, false, 4}, {G4, false, 4}, {C4, false, 2}, {G4, false, 2}, {C4, false, 4}};
    Arrangement arr{{40, 73, 48, 48, 89, 43, 46, 52, 56, 0, 46, 42, 47, 10, 25, 19}, 0, 1, 92};
    int end = 0;
    auto tracks = Arrange(m, chords, arr, &end);
    tracks[0].Control(0, kBar, 111, 0);
    Track c = Conductor("\x8A\xBD\x8A\xEC\x82\xCC\x89\xCC / Ode to Joy", "Ode to Joy", 132);
    c.Tempo(end - 2 * kBar, 120);
    c.Tempo(end - kBar, 112);
    tracks.insert(tracks.begin(), c);
    ok &= Write(dir, "ODETOJOY.MID", Smf(1, tracks, end));
  }

  // Daybreak Groove (our own): 150 BPM, a format-0 file wrapped as RIFF RMID.
  {
    const auto riff = Notes(
        {{E4, 1}, {0, 1}, {G4, 1}, {E4, 1}, {A4, 2}, {G4, 1}, {E4, 1}, {D4, 1}, {E4, 3}, {0, 4}});
    std::vector<MelodyNote> m;
    for (int i = 0; i < 3; ++i) m.insert(m.end(), riff.begin(), riff.end());
    const auto last = Notes({{B4, 2}, {A4, 2}, {G4, 2}, {E4, 2}, {D4, 4}, {E4, 4}});
    m.insert(m.end(), last.begin(), last.end());
    const std::vector<Chord> chords = {
        {E4, true, 4}, {C4, false, 4}, {D4, false, 4}, {E4, true, 4}};
    Arrangement a{{81, 62, 89, 90, 95, 38, 81, 54, 62, 0, 46, 30, 47, 11, 29, 16}, 2, 1, 95};
    int end = 0;
    auto tracks = Arrange(m, chords, a, &end);
    tracks.insert(
        tracks.begin(),
        Conductor("\x96\xE9\x96\xBE\x82\xAF\x82\xCC\x83O\x83\x8B\x81[\x83\x94 / Daybreak Groove",
                  "Daybreak Groove", 150));
    Track one = Merge(tracks, tracks[0].name);
    ok &= Write(dir, "GROOVE.RMI", Riff(Smf(0, {one}, end)));
  }

  ok &= Write(dir, "FRERE.MOD", kavo::demo::WriteMod(kavo::demo::FrereJacques()));
  ok &= Write(dir, "KOROBEI.XM", kavo::demo::WriteXm(kavo::demo::Korobeiniki()));
  ok &= Write(dir, "GREENSLV.VGM", kavo::demo::Greensleeves());
  ok &= Write(dir, "FURELISE.VGM", kavo::demo::FurElise());
  ok &= Write(dir, "FURELISE.S98", kavo::demo::FurEliseS98());
  ok &= Write(dir, "AMAZING.IMF", kavo::demo::AmazingGrace());
  ok &= Write(dir, "YANKEE.NSF", kavo::demo::YankeeDoodleNsf());

  if (!ok) {
    std::fprintf(stderr, "demogen: could not write to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
