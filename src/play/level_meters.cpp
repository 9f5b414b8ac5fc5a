#include "play/level_meters.h"

#include "pc98/vram.h"
#include "pc98/vsync.h"
#include "play/detail/vram_access.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <algorithm>
#include <array>
#include <span>

namespace kavo {

const std::array<std::array<uint16_t, kKnobRows>, kKnobGlyphCount> KnobGlyphs = {{
    {0x03E0, 0x0C18, 0x1004, 0x2002, 0x2002, 0x4001, 0x4001, 0x4001, 0x4001, 0x4001, 0x2002, 0x2002,
     0x1004, 0x0C18, 0x03E0},
    {0x03E0, 0x0C18, 0x1004, 0x2002, 0x2002, 0x4001, 0x4001, 0x7F81, 0x4001, 0x4001, 0x2002, 0x2002,
     0x1004, 0x0C18, 0x03E0},
    {0x03E0, 0x0C18, 0x1004, 0x2002, 0x2002, 0x7801, 0x4601, 0x4181, 0x4001, 0x4001, 0x2002, 0x2002,
     0x1004, 0x0C18, 0x03E0},
    {0x03E0, 0x0C18, 0x1004, 0x2802, 0x2402, 0x4201, 0x4101, 0x4081, 0x4001, 0x4001, 0x2002, 0x2002,
     0x1004, 0x0C18, 0x03E0},
    {0x03E0, 0x0E18, 0x1204, 0x2202, 0x2102, 0x4101, 0x4081, 0x4081, 0x4001, 0x4001, 0x2002, 0x2002,
     0x1004, 0x0C18, 0x03E0},
    {0x03E0, 0x0C98, 0x1084, 0x2082, 0x2082, 0x4081, 0x4081, 0x4081, 0x4001, 0x4001, 0x2002, 0x2002,
     0x1004, 0x0C18, 0x03E0},
    {0x03E0, 0x0C38, 0x1024, 0x2022, 0x2042, 0x4041, 0x4081, 0x4081, 0x4001, 0x4001, 0x2002, 0x2002,
     0x1004, 0x0C18, 0x03E0},
    {0x03E0, 0x0C18, 0x1004, 0x200A, 0x2012, 0x4021, 0x4041, 0x4081, 0x4001, 0x4001, 0x2002, 0x2002,
     0x1004, 0x0C18, 0x03E0},
    {0x03E0, 0x0C18, 0x1004, 0x2002, 0x2002, 0x400F, 0x4031, 0x40C1, 0x4001, 0x4001, 0x2002, 0x2002,
     0x1004, 0x0C18, 0x03E0},
    {0x03E0, 0x0C18, 0x1004, 0x2002, 0x2002, 0x4001, 0x4001, 0x40FF, 0x4001, 0x4001, 0x2002, 0x2002,
     0x1004, 0x0C18, 0x03E0},
}};

namespace {

constexpr uint16_t kPlaneRSeg = kPlaneSegments[1];
constexpr uint16_t kPlaneGSeg = kPlaneSegments[2];
constexpr uint16_t kPlaneISeg = kPlaneSegments[3];

constexpr uint16_t kMeterBase = 0x0018;  // row 0, byte column 24
constexpr uint16_t kKnobBase = 0x0A18;   // row 32, byte column 24
constexpr int kMeterSteps = 16;
constexpr uint8_t kFallCounter = 2;

// Step s (1 at the bottom, 16 at the top) of column i.
constexpr uint16_t StepOffset(int column, int step) {
  return static_cast<uint16_t>(kMeterBase + 2 * column + (kMeterSteps - step) * 2 * kVramRowBytes);
}

// Words are stored little-endian, so the left byte of a glyph row goes in the low half.
constexpr uint16_t AsVramWord(uint16_t leftHigh) {
  return static_cast<uint16_t>((leftHigh >> 8) | (leftHigh << 8));
}

}  // namespace

void DrawKnob(uint8_t glyph, uint8_t column, uint8_t highlight) {
  // The glyphs as the words stored in VRAM, made once.
  static const auto kVramWords = [] {
    std::array<std::array<uint16_t, kKnobRows>, kKnobGlyphCount> words{};
    for (size_t g = 0; g < words.size(); ++g) {
      for (size_t r = 0; r < kKnobRows; ++r) words[g][r] = AsVramWord(KnobGlyphs[g][r]);
    }
    return words;
  }();
  static constexpr std::array<uint16_t, kKnobRows> kNoWords{};
  const auto& red = kVramWords[std::min<size_t>(glyph, kKnobGlyphCount - 1)];
  const auto base = static_cast<uint16_t>(kKnobBase + 2 * column);
  // Plane by plane: every offset still gets its R word before its B word, the only order the
  // charger could make visible.
  detail::PokeVramColumn16(kPlaneRSeg, base, kVramRowBytes, red);
  detail::PokeVramColumn16(kPlaneBSeg, base, kVramRowBytes, highlight ? red : kNoWords);
}

void DrawInitialKnobs() {
  for (int i = 0; i < kMeterColumns; ++i) DrawKnob(0, static_cast<uint8_t>(i), 0);
}

namespace {

// What a column of the meters shows: its knob glyph and highlight, the level's marker step and
// the bar's lit steps.
struct MeterColumn {
  uint8_t knob = 0;
  uint8_t highlight = 0;
  int marker = 0;
  int lit = 0;
  bool operator==(const MeterColumn&) const = default;
};
// The columns DrawLevelMeters drew last, and a stamp of the display's writes taken once a draw
// changed nothing: while the columns are the same and no write has reached the meters' rows
// since, the planes still hold them and they are not drawn again.
struct DrawnMeters {
  std::array<MeterColumn, kMeterColumns> columns{};
  int shown = -1;
  uint64_t stamp = 0;
};
DrawnMeters gDrawnMeters;
RegisterProgramReset reset_drawn_meters{[] { gDrawnMeters = DrawnMeters{}; }};
constexpr int kMeterRows = 32 + kKnobRows;  // the steps from row 0, the knobs from row 32

void DrawMeterColumns(std::span<const MeterColumn> columns) {
  const int shown = static_cast<int>(columns.size());
  for (int i = 0; i < shown; ++i) {
    const MeterColumn& c = columns[static_cast<size_t>(i)];
    DrawKnob(c.knob, static_cast<uint8_t>(i), c.highlight);
  }
  // A column's steps from the top (step 16) down, one word every two pixel rows.
  constexpr uint16_t kStepPitch = 2 * kVramRowBytes;
  std::array<uint16_t, kMeterSteps> steps{};
  for (int i = 0; i < shown; ++i) {
    for (int step = kMeterSteps; step >= 1; --step) {
      steps[static_cast<size_t>(kMeterSteps - step)] =
          step == columns[static_cast<size_t>(i)].marker ? kLitStep : 0;
    }
    detail::PokeVramColumn16(kPlaneGSeg, StepOffset(i, kMeterSteps), kStepPitch, steps);
  }
  for (int i = 0; i < shown; ++i) {
    for (int step = kMeterSteps; step >= 1; --step) {
      steps[static_cast<size_t>(kMeterSteps - step)] =
          step <= columns[static_cast<size_t>(i)].lit ? kLitStep : 0;
    }
    detail::PokeVramColumn16(kPlaneISeg, StepOffset(i, kMeterSteps), kStepPitch, steps);
  }
}

}  // namespace

void DrawLevelMeters() {
  AppState& app = App();
  const ModuleShared& shared = Shared();
  // The record buffer holds 64 channels; a larger count or window would reach past it.
  const int channels = std::min<int>(shared.meterChannelCount, kMeterRecordCapacity);
  const int columns = std::min(channels, kMeterColumns);
  const int first = shared.meterFirstChannel;
  const int shown = std::clamp(kMeterRecordCapacity - first, 0, columns);
  auto record = [&app](int k) { return app.meterData.data() + k * kMeterRecordBytes; };

  std::array<MeterColumn, kMeterColumns> want{};
  for (int i = 0; i < shown; ++i) {
    uint8_t* rec = record(first + i);
    MeterColumn& c = want[static_cast<size_t>(i)];
    c.knob = rec[2] & 0x7F;
    c.highlight = rec[2] & kKnobHighlight;
    c.marker = (rec[1] & 0x0F) + 1;
    const uint8_t bar = rec[0];
    const uint8_t level = rec[1];
    if (bar != kNoBar && level < bar) rec[0] = level;  // drops at once; drawn from the old bar
    // Steps lit from the bottom: h + 1 for a bar of height h, one less when the level sits on
    // it. A bar above 15 (outside the module's rules) is drawn full.
    if (bar != kNoBar) c.lit = std::min<int>(level == bar ? bar : bar + 1, kMeterSteps);
  }
  DrawnMeters& drawn = gDrawnMeters;
  const bool same = shown == drawn.shown && want == drawn.columns;
  // Through the charger every store counts, whatever the planes hold.
  if (!same || !detail::ChargerOff() ||
      !detail::PlaneRowsUnwrittenSince(0, kMeterRows, drawn.stamp)) {
    DrawMeterColumns(std::span(want).first(static_cast<size_t>(shown)));
    drawn.columns = want;
    drawn.shown = shown;
    drawn.stamp = same && detail::ChargerOff() ? detail::PlanesDrawnStamp() : 0;
  }
  if (GetFrameCounter(kFallCounter) >= 2) {
    for (int k = 0; k < channels; ++k) {
      uint8_t& bar = record(k)[0];
      if (bar != kNoBar) --bar;  // 0 becomes kNoBar
    }
    ResetFrameCounter(kFallCounter);
  }
}

}  // namespace kavo
