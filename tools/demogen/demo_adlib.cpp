#include "demogen/demo_adlib.h"

#include <algorithm>
#include <array>

namespace kavo::demo {
namespace {

constexpr uint32_t kEighth = 186;  // ticks at 560 Hz: 90 beats a minute
constexpr uint32_t kBar = 6 * kEighth;
constexpr uint32_t kIntro = kBar;

// The tune: key (0 rest) and length in eighths, from the pickup.
struct Step {
  int key, eighths;
};
constexpr Step kTune[] = {
    {62, 2},                                       // A-
    {67, 4},  {71, 1}, {67, 1}, {71, 4}, {69, 2},  // ma-zing grace, how
    {67, 4},  {64, 2}, {62, 4}, {62, 2},           // sweet the sound that
    {67, 4},  {71, 1}, {67, 1}, {71, 4}, {69, 2},  // saved a wretch like
    {74, 10}, {71, 2},                             // me. I
    {74, 4},  {71, 1}, {67, 1}, {71, 4}, {69, 2},  // once was lost but
    {67, 4},  {64, 2}, {62, 4}, {62, 2},           // now am found, was
    {67, 4},  {71, 1}, {67, 1}, {71, 4}, {69, 2},  // blind but now I
    {67, 10},                                      // see.
};
// Each bar's chord after the pickup: root key and whether major (all but E minor are).
constexpr std::array<int, 16> kChordRoots = {55, 55, 60, 55, 55, 55, 50, 50,
                                             55, 55, 60, 55, 55, 50, 55, 55};

// An instrument's operator registers: 20h, 40h, 60h, 80h, E0h for modulator and carrier, C0h.
struct Patch {
  uint8_t mod[5], car[5];
  uint8_t feedback;
};
constexpr Patch kFlute = {{0x21, 0x1A, 0xF2, 0x24, 0x00}, {0x21, 0x00, 0xA4, 0x26, 0x00}, 0x0C};
constexpr Patch kReed = {{0x31, 0x1E, 0xD2, 0x36, 0x01}, {0x21, 0x08, 0xA3, 0x36, 0x00}, 0x0A};
constexpr Patch kBass = {{0x01, 0x16, 0xF5, 0x35, 0x00}, {0x01, 0x04, 0xF4, 0x36, 0x00}, 0x08};
constexpr Patch kPad = {{0x22, 0x20, 0x73, 0x14, 0x00}, {0x21, 0x10, 0x64, 0x15, 0x00}, 0x04};
constexpr Patch kBassDrum = {{0x00, 0x0B, 0xF8, 0x47, 0x00}, {0x00, 0x00, 0xF6, 0x67, 0x00}, 0x08};
constexpr Patch kHiHat = {{0x01, 0x04, 0xF9, 0x37, 0x00}, {0x01, 0x00, 0xF9, 0x37, 0x00}, 0x00};

constexpr uint8_t kModulator[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr uint8_t kRhythmMode = 0x20, kBassDrumBit = 0x10, kHiHatBit = 0x01;

class Score {
 public:
  void Add(uint32_t tick, int order, uint8_t reg, uint8_t value) {
    events_.push_back({tick, order, reg, value});
  }
  void SetPatch(int channel, const Patch& p) {
    const uint8_t bases[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
    for (int i = 0; i < 5; ++i) {
      Add(0, 0, uint8_t(bases[i] + kModulator[channel]), p.mod[i]);
      Add(0, 0, uint8_t(bases[i] + kModulator[channel] + 3), p.car[i]);
    }
    Add(0, 0, uint8_t(0xC0 + channel), p.feedback);
  }
  // A key-off at the end comes before a key-on at the same tick.
  void Note(int channel, int key, uint32_t start, uint32_t length) {
    const auto [fnum, block] = OplPitch(key);
    const auto high = static_cast<uint8_t>(block << 2 | fnum >> 8);
    Add(start, 1, uint8_t(0xA0 + channel), uint8_t(fnum));
    Add(start, 2, uint8_t(0xB0 + channel), uint8_t(0x20 | high));
    Add(start + length, 0, uint8_t(0xB0 + channel), high);
    notes_.push_back({channel, key, start, length});
  }
  // Rhythm mode's drums key through BDh, which holds all five bits at once.
  void Drum(int drum, uint32_t start) {
    drums_.push_back({start, drum});
    notes_.push_back({drum, drum == kRhythmBassDrum ? 43 : 60, start, kEighth / 2});
  }
  std::vector<OplWrite> Writes() {
    // Each drum hit sets its bit and clears it half an eighth later.
    std::vector<std::pair<uint32_t, uint8_t>> bits;  // tick, the drum bits from then
    std::sort(drums_.begin(), drums_.end());
    std::vector<uint32_t> ticks;
    for (const auto& [t, d] : drums_) {
      ticks.push_back(t);
      ticks.push_back(t + kEighth / 2);
    }
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    for (const uint32_t t : ticks) {
      uint8_t on = 0;
      for (const auto& [at, d] : drums_) {
        if (at <= t && t < at + kEighth / 2) on |= d == kRhythmBassDrum ? kBassDrumBit : kHiHatBit;
      }
      // Off for a moment first, so that a drum hit again starts again.
      Add(t, 0, 0xBD, kRhythmMode);
      if (on) Add(t, 2, 0xBD, static_cast<uint8_t>(kRhythmMode | on));
    }
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<OplWrite> out;
    for (const Event& e : events_) out.push_back({e.tick, 0, e.reg, e.value});
    return out;
  }
  const std::vector<OplNote>& notes() const { return notes_; }

 private:
  struct Event {
    uint32_t tick;
    int order;
    uint8_t reg, value;
  };
  std::vector<Event> events_;
  std::vector<std::pair<uint32_t, int>> drums_;
  std::vector<OplNote> notes_;
};

Score Arrange() {
  Score s;
  s.Add(0, 0, 0x01, 0x20);  // waveform select on
  s.SetPatch(0, kFlute);
  s.SetPatch(1, kReed);
  s.SetPatch(2, kBass);
  for (int c = 3; c < 6; ++c) s.SetPatch(c, kPad);
  s.SetPatch(6, kBassDrum);
  // The hi-hat is channel 7's modulator; its pitch comes from channel 7's F-number.
  const uint8_t bases[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
  for (int i = 0; i < 5; ++i) s.Add(0, 0, uint8_t(bases[i] + kModulator[7]), kHiHat.mod[i]);
  for (const auto& [channel, key] : {std::pair{6, 43}, std::pair{7, 79}}) {
    const auto [fnum, block] = OplPitch(key);
    s.Add(0, 0, uint8_t(0xA0 + channel), uint8_t(fnum));
    s.Add(0, 0, uint8_t(0xB0 + channel), uint8_t(block << 2 | fnum >> 8));
  }
  s.Add(0, 0, 0xBD, kRhythmMode);
  // The tune, and a countermelody a sixth below it on the long notes.
  uint32_t at = kIntro;
  for (const Step& step : kTune) {
    const uint32_t length = step.eighths * kEighth;
    s.Note(0, step.key, at, length - 12);
    if (step.eighths >= 4) s.Note(1, step.key - 9, at, length - 12);
    at += length;
  }
  const uint32_t tune_end = at;
  // Bars start after the pickup; the intro bar is the first chord's.
  const uint32_t first_bar = kIntro + 2 * kEighth;
  for (size_t bar = 0; bar <= kChordRoots.size(); ++bar) {
    const int root = kChordRoots[bar == 0 ? 0 : bar - 1];
    const uint32_t start = bar == 0 ? 0 : first_bar + (bar - 1) * kBar;
    const uint32_t length = bar == 0 ? first_bar : kBar;
    if (start + length > tune_end + kBar) break;
    s.Note(2, root - 12, start, 2 * kEighth - 12);
    s.Note(2, root - 5, start + 2 * kEighth, 2 * kEighth - 12);
    s.Note(3, root, start, length - 12);
    s.Note(4, root + 4, start, length - 12);
    s.Note(5, root + 7, start, length - 12);
    // A waltz: the bass drum on the first beat, the hi-hat on the other two.
    s.Drum(kRhythmBassDrum, start);
    for (uint32_t beat = 1; beat < 3 && start + beat * 2 * kEighth < start + length; ++beat) {
      s.Drum(kRhythmHiHat, start + beat * 2 * kEighth);
    }
  }
  return s;
}

}  // namespace

std::vector<OplNote> AmazingGraceNotes() { return Arrange().notes(); }

Bytes AmazingGrace() {
  Score s = Arrange();
  const std::vector<OplWrite> writes = s.Writes();
  const uint32_t end = writes.back().tick + kBar;
  return WriteImf(writes, end, "Amazing Grace", "KAVO demo", "John Newton (words), trad. (tune)",
                  "Public domain melody; arrangement generated by KAVO demogen");
}

}  // namespace kavo::demo
