// What a headless run leaves behind, read back for checks: display dumps (planes, colours, the
// play display's regions) and WAV files; and the directories a run starts from.
#pragma once

#include "pc98/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace kavo::e2e {

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A `dump` of the key script: planes B, R, G, I of 32,000 bytes, then the palette and the layer
// switches.
class ScreenDump {
 public:
  static constexpr int kPlaneBytes = 32'000;
  enum Plane { kB = 0, kR = 1, kG = 2, kI = 3 };

  explicit ScreenDump(const std::string& path) : bytes_(ReadFileBytes(path)) {}
  explicit ScreenDump(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool ok() const { return bytes_.size() >= 4 * kPlaneBytes; }

  uint8_t Byte(int plane, int row, int column) const {
    return bytes_[plane * kPlaneBytes + row * 80 + column];
  }
  // The palette index of pixel (x, y): bit p from plane p.
  int Colour(int x, int y) const {
    const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
    int colour = 0;
    for (int p = 0; p < 4; ++p) colour |= (Byte(p, y, x / 8) & bit) ? 1 << p : 0;
    return colour;
  }
  // Pixels of one colour in a rectangle of pixel rows and byte columns.
  int CountColour(int colour, int first_row, int rows, int first_column, int columns) const {
    int n = 0;
    for (int y = first_row; y < first_row + rows; ++y) {
      for (int x = first_column * 8; x < (first_column + columns) * 8; ++x) {
        n += Colour(x, y) == colour;
      }
    }
    return n;
  }
  // True when every plane holds the same bytes in the rectangle, here from row and in other
  // from other_row.
  bool SameRegion(const ScreenDump& other, int row, int other_row, int rows, int first_column,
                  int columns) const {
    for (int p = 0; p < 4; ++p) {
      for (int y = 0; y < rows; ++y) {
        for (int c = first_column; c < first_column + columns; ++c) {
          if (Byte(p, row + y, c) != other.Byte(p, other_row + y, c)) return false;
        }
      }
    }
    return true;
  }
  bool SameRegion(const ScreenDump& other, int row, int rows, int first_column, int columns) const {
    return SameRegion(other, row, row, rows, first_column, columns);
  }

 private:
  std::vector<uint8_t> bytes_;
};

// The play display's regions, in pixel rows and byte columns.
namespace layout {
constexpr int kFirstTrackRow = 81;  // status line 0 and its keyboard
constexpr int kStatusColumns = 51;  // status line text, columns 0-50
constexpr int kKeyboardColumn = 52, kKeyboardColumns = 28;
constexpr int kTrackRows = 240;  // rows 81-320 hold every track
// The meter of column i: steps 1 (row 30) to 16 (row 0) at byte column 24 + 2i, the bar in
// plane I and the level marker in plane G; the knob below it from row 32, highlighted in plane B.
constexpr int kMeterColumn = 24, kKnobRow = 32, kKnobRows = 15;
constexpr int kMessageRow = 324, kMessageRows = 76;
constexpr int kMessageBodyRow = 340;  // below the header line; ClearMessageArea clears from here
constexpr int TrackPitch(int lines) { return lines <= 8 ? 28 : 15; }
}  // namespace layout

// The highest meter step lit in column i (bar or marker), 0 when none is.
inline int MeterTop(const ScreenDump& d, int i) {
  for (int step = 16; step >= 1; --step) {
    const int row = 32 - 2 * step;
    for (int b = 0; b < 2; ++b) {
      const int column = layout::kMeterColumn + 2 * i + b;
      if (d.Byte(ScreenDump::kI, row, column) || d.Byte(ScreenDump::kG, row, column)) return step;
    }
  }
  return 0;
}

inline bool KnobHighlighted(const ScreenDump& d, int i) {
  for (int row = layout::kKnobRow; row < layout::kKnobRow + layout::kKnobRows; ++row) {
    for (int b = 0; b < 2; ++b) {
      if (d.Byte(ScreenDump::kB, row, layout::kMeterColumn + 2 * i + b)) return true;
    }
  }
  return false;
}

// A seven-segment digit of the time panel: live digits are plane I alone, drawn with the 8x12
// font's segment glyphs (bytes E0h-E9h). -1 when the byte column shows no digit.
inline int SegmentDigit(const ScreenDump& d, int row, int column) {
  for (int digit = 0; digit <= 9; ++digit) {
    const uint8_t* glyph = &Font8x12[(0xE0 - 0x40 + digit) * 12];
    bool same = true;
    for (int r = 0; r < 12 && same; ++r) same = d.Byte(ScreenDump::kI, row + r, column) == glyph[r];
    if (same) return digit;
  }
  return -1;
}

inline int SegmentNumber(const ScreenDump& d, int row, int column, int digits) {
  int value = 0;
  for (int k = 0; k < digits; ++k) {
    const int digit = SegmentDigit(d, row, column + k);
    if (digit < 0) return -1;
    value = value * 10 + digit;
  }
  return value;
}

// TIME as shown, in thirtieths of a second; -1 when a digit cannot be read.
inline int ShownTime(const ScreenDump& d) {
  const int minutes = SegmentNumber(d, 41, 5, 2);
  const int seconds = SegmentNumber(d, 41, 8, 2);
  const int thirtieths = SegmentNumber(d, 41, 11, 2);
  if (minutes < 0 || seconds < 0 || thirtieths < 0) return -1;
  return (minutes * 60 + seconds) * 30 + thirtieths;
}
inline int ShownTempo(const ScreenDump& d) { return SegmentNumber(d, 54, 6, 3); }

// The WAV file of --wav: a 44-byte header, then 16-bit stereo frames at 48 kHz.
struct Wav {
  static constexpr int kRateHz = 48'000;
  std::vector<int16_t> samples;  // interleaved left, right

  explicit Wav(const std::string& path) {
    const std::vector<uint8_t> b = ReadFileBytes(path);
    for (size_t i = 44; i + 1 < b.size(); i += 2) {
      samples.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    }
  }
  size_t frames() const { return samples.size() / 2; }
  static size_t Frames(double seconds) { return static_cast<size_t>(seconds * kRateHz); }
  // The largest magnitude of either channel in frames [first, first + count).
  int Peak(size_t first, size_t count) const {
    int peak = 0;
    const size_t end = std::min(samples.size(), 2 * (first + count));
    for (size_t i = 2 * first; i < end; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    return peak;
  }
  // The first frame that is not silent, or frames() when there is none.
  size_t FirstSound() const {
    for (size_t i = 0; i < samples.size(); ++i) {
      if (samples[i] != 0) return i / 2;
    }
    return frames();
  }
};

// The title cache's name table and title records, as the Title list writes them.
struct CacheFile {
  std::vector<uint8_t> bytes;
  int count() const { return bytes[29] | bytes[30] << 8; }
  size_t titles_offset() const {
    return bytes[31] | bytes[32] << 8 | bytes[33] << 16 | size_t{bytes[34]} << 24;
  }
  int width() const { return bytes[28]; }
  std::string Name(int k) const { return reinterpret_cast<const char*>(&bytes[48 + 13 * k]); }
  size_t TitleAt(int k) const { return titles_offset() + static_cast<size_t>(k) * (width() + 1); }
  std::string Title(int k) const {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(TitleAt(k)),
                       bytes.begin() + static_cast<std::ptrdiff_t>(TitleAt(k) + width()));
  }
};

// A fresh directory for this test holding a copy of the demo songs, to which the test may add
// files, and a copy of the program directory, whose KAVO.CFG the test may change. By default
// the songs are the MIDI ones and the module shows sixteen tracks (its /N16 option), the look
// the MIDI goldens were made with; tracker runs ask for the modules and the module's default.
struct SongSet {
  bool modules = false;  // the demo tracker modules too
  bool logs = false;     // the demo register logs too
  bool adlib = false;    // the demo AdLib song too
  bool console = false;  // the demo NSF too
  int tracks = 16;       // 0: the module's default track count
};

class SongDirectory {
 public:
  explicit SongDirectory(SongSet set = {}) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    root_ = std::filesystem::path(::testing::TempDir()) / ("e2e_" + name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(songs());
    std::filesystem::create_directories(program());
    for (const auto& entry : std::filesystem::directory_iterator(KAVO_DATA_DIR)) {
      const std::string ext = entry.path().extension().string();
      const bool midi = ext == ".MID" || ext == ".RMI";
      const bool module = ext == ".MOD" || ext == ".XM";
      const bool log = ext == ".VGM" || ext == ".S98";
      const bool adlib = ext == ".IMF";
      const bool console = ext == ".NSF";
      if ((module && !set.modules) || (log && !set.logs) || (adlib && !set.adlib) ||
          (console && !set.console))
        continue;
      const auto to = midi || module || log || adlib || console ? songs() : program();
      std::filesystem::copy_file(entry.path(), to / entry.path().filename());
    }
    if (set.tracks > 0) SetOption("/L16", "/L16\n/N" + std::to_string(set.tracks));
  }
  std::filesystem::path songs() const { return root_ / "songs"; }
  std::filesystem::path program() const { return root_ / "program"; }
  // A file beside the two directories, for shots, dumps and sound.
  std::string Output(const std::string& name) const { return (root_ / name).string(); }

  void WriteSong(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(songs() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Sets the module's status line count (its /L option) in the program's KAVO.CFG.
  void SetLineCount(int lines) const { SetOption("/L16", "/L" + std::to_string(lines)); }
  // Replaces the first `from` among the module's options in the program's KAVO.CFG.
  void SetOption(const std::string& from, const std::string& to) const {
    const std::string cfg = (program() / "KAVO.CFG").string();
    const std::vector<uint8_t> bytes = ReadFileBytes(cfg);
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "the default KAVO.CFG sets " << from;
    text.replace(at, from.size(), to);
    std::ofstream(cfg, std::ios::binary) << text;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace kavo::e2e
