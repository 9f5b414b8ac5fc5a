// Writes small tracker modules: 4-channel ProTracker MOD ("M.K."), Scream Tracker 3 S3M,
// FastTracker 2 XM and Impulse Tracker IT, with one sample per instrument. Used by demogen for the
// demo music and by the tests for modules whose pattern data they know.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::demo {

using Bytes = std::vector<uint8_t>;

// Notes as the player reports them: 1 is C-0, 12 steps an octave, and 61 (C-5) plays a sample
// at its base rate of 8363 Hz; 0 is no note, kNoteOff a key-off (XM only).
inline constexpr uint8_t kNoteOff = 255;
inline constexpr uint8_t NoteOf(int octave, int pitch_class) {
  return static_cast<uint8_t>(1 + octave * 12 + pitch_class);
}

struct Cell {
  uint8_t note = 0;
  uint8_t instrument = 0;  // 1-based; 0 none
  uint8_t volume = 0;      // XM volume column: 0x10 + 0..64 sets the volume; 0 none
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct Sample {
  std::string name;
  std::vector<int8_t> data;
  uint32_t loop_start = 0;
  uint32_t loop_length = 0;  // 0: not looped
  uint8_t volume = 64;
  uint8_t panning = 128;     // XM only
  int8_t relative_note = 0;  // XM only
};

struct Pattern {
  int rows = 64;
  std::vector<Cell> cells;  // rows × channels, row by row
  Pattern(int row_count, int channels)
      : rows(row_count), cells(static_cast<size_t>(row_count * channels)) {}
};

struct TrackerSong {
  std::string title;
  std::string tracker = "KAVO demogen";  // XM only
  std::string message;                   // XM only: an extra "text" chunk after the samples
  int channels = 4;
  int speed = 6;
  int tempo = 125;
  int restart = 0;
  bool instruments = false;      // IT only: instrument mode, one instrument per sample
  std::vector<uint8_t> panning;  // IT only: each channel's 0..64, 100 surround; 32 if absent
  std::vector<uint8_t> orders;
  std::vector<Pattern> patterns;
  std::vector<Sample> samples;

  Cell& At(int pattern, int row, int channel) {
    return patterns[static_cast<size_t>(pattern)]
        .cells[static_cast<size_t>(row * channels + channel)];
  }
};

// MOD: 64 rows a pattern, 4 channels ("M.K."), notes C-4 to B-6 (ProTracker's three octaves,
// periods 856 to 113); other notes are left out. XM: notes C-1 to B-8. S3M (up to 16 channels,
// 64 rows a pattern) and IT: notes C-1 to B-8 and C-0 to B-9, the volume column; effects are
// left out.
Bytes WriteMod(const TrackerSong& song);
Bytes WriteS3m(const TrackerSong& song);
Bytes WriteXm(const TrackerSong& song);
Bytes WriteIt(const TrackerSong& song);

// Sample shapes at 32 samples a cycle: C-5 sounds at about 261 Hz, the pitch of MIDI key 60.
std::vector<int8_t> SquareCycle(int level, int duty_of_32 = 16);
std::vector<int8_t> SawCycle(int level);
std::vector<int8_t> TriangleCycle(int level);
// Unlooped hits: a noise burst and a falling sine, length samples with an exponential decay.
std::vector<int8_t> NoiseHit(int length, int level, uint32_t seed);
std::vector<int8_t> KickHit(int length, int level);

}  // namespace kavo::demo
