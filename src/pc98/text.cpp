#include "pc98/text.h"

#include "machine/port_map.h"
#include "machine/sjis.h"
#include "pc98/detail/hardware.h"
#include "pc98/fonts.h"
#include "shell/app_state.h"

#include <algorithm>
#include <array>
#include <span>

namespace kavo {
namespace {

using namespace port_map;
constexpr uint8_t kCgDotAccess = 0x0B;
constexpr uint8_t kCgCodeAccess = 0x0A;
constexpr uint8_t kCgLeftHalf = 0x20;

// Sixteen rows of a glyph being assembled: left byte, right byte.
using GlyphBuffer = std::array<std::array<uint8_t, 2>, 16>;

// The bytes of a string: in machine memory, or a host string for the program's fixed texts.
struct FarText {
  FarPtr p;
  uint8_t operator[](uint16_t i) const { return detail::PeekFar(p + i); }
};
struct HostText {
  const char* p;
  uint8_t operator[](uint16_t i) const { return static_cast<uint8_t>(p[i]); }
};
// One whole segment: a far string without a NUL ends there.
constexpr uint32_t kMaxTextBytes = 0x10000;

bool IsOneColumnJis(GlyphCode code) { return code >= 0x2920 && code <= 0x2B7F; }
bool IsOneColumn(GlyphCode code) { return (code >> 8) == 0xFF || IsOneColumnJis(code); }

// The glyph index of byte x in a single-byte font; -1 outside its coverage.
int FontIndex(uint8_t x, int glyphs) {
  if (x < 0x20) return -1;
  const int index = x < 0xA0 ? x - 0x20 : x - 0x40;
  return index < glyphs ? index : -1;
}

// One byte column of a glyph, top row first.
using GlyphColumn = std::array<uint8_t, 16>;

// Glyph x of a single-byte font (blank outside it), inverted when the colour asks.
GlyphColumn FontColumn(const uint8_t* font, int glyphs, int rows, uint8_t x, ColourByte colour) {
  GlyphColumn column{};
  const int index = FontIndex(x, glyphs);
  if (index >= 0) std::copy_n(font + index * rows, rows, column.begin());
  if (colour & kColourInverse) {
    for (int r = 0; r < rows; ++r) column[r] = static_cast<uint8_t>(~column[r]);
  }
  return column;
}

void Embolden(GlyphBuffer& buffer, int rows) {
  for (int r = 0; r < rows; ++r) {
    const uint16_t row = static_cast<uint16_t>((buffer[r][0] << 8) | buffer[r][1]);
    const uint16_t bold = static_cast<uint16_t>(row | (row << 1));
    buffer[r] = {static_cast<uint8_t>(bold >> 8), static_cast<uint8_t>(bold)};
  }
}

// Reads the 16 lines of a JIS glyph through the CG ROM ports (dot-access mode must be set). With
// squeeze, lines 3, 7, 11 and 15 are ORed into the row before them, giving 12 rows.
void ReadCgRom(GlyphBuffer& buffer, GlyphCode code, bool squeeze) {
  detail::OutPort(kCgCell, static_cast<uint8_t>(code));
  detail::OutPort(kCgRow, static_cast<uint8_t>((code >> 8) - 0x20));
  int row = 0;
  for (uint8_t line = 0; line < 16; ++line) {
    detail::OutPort(kCgLine, line + kCgLeftHalf);
    const uint8_t left = detail::InPort(kCgData);
    detail::OutPort(kCgLine, line);
    const uint8_t right = detail::InPort(kCgData);
    if (squeeze && (line & 3) == 3) {
      buffer[row - 1][0] |= left;
      buffer[row - 1][1] |= right;
    } else {
      buffer[row++] = {left, right};
    }
  }
}

// The rows of a glyph column into each selected plane, in the order B, R, G, I.
void WriteColumn(uint16_t position, const GlyphColumn& column, int rows, ColourByte colour) {
  const std::span<const uint8_t> values(column.data(), static_cast<size_t>(rows));
  for (int p = 0; p < kVramPlanes; ++p) {
    if (colour & (1 << p))
      detail::PokeVramColumn(kPlaneSegments[p], position, kVramRowBytes, values);
  }
}

// Inverts when asked, then writes the left column and, for a wide glyph, the right one. Column
// by column: the two never share a byte, so only the planes' order at each byte can matter.
void WriteGlyph(uint16_t position, const GlyphBuffer& buffer, int rows, bool wide,
                ColourByte colour) {
  const uint8_t invert = (colour & kColourInverse) ? 0xFF : 0x00;
  GlyphColumn left{};
  GlyphColumn right{};
  for (int r = 0; r < rows; ++r) {
    left[r] = static_cast<uint8_t>(buffer[r][0] ^ invert);
    right[r] = static_cast<uint8_t>(buffer[r][1] ^ invert);
  }
  WriteColumn(position, left, rows, colour);
  if (wide) WriteColumn(static_cast<uint16_t>(position + 1), right, rows, colour);
}

enum class Renderer { k12, k16, k16Own };

// The entry of OwnKanaFont for a code, or -1 when the code is taken from the CG ROM.
int OwnKanaIndex(GlyphCode code) {
  const int row = code >> 8;
  const int cell = code & 0xFF;
  if (row == 0x23 && cell >= 0x40 && cell - 0x40 < kOwnKanaLetters) return cell - 0x40;
  if ((row == 0x24 || row == 0x25) && cell >= 0x20 && cell < 0x80) {
    return kOwnKanaLetters + (row - 0x24) * 0x60 + cell - 0x20;
  }
  return -1;
}

void DrawGlyph(uint16_t position, GlyphCode code, ColourByte colour, Renderer renderer) {
  const int rows = renderer == Renderer::k12 ? 12 : 16;
  if ((code >> 8) == 0xFF) {
    // No ROM read: of the mode's two writes only the last one's effect remains, code access.
    const auto x = static_cast<uint8_t>(code);
    WriteColumn(position,
                renderer == Renderer::k12 ? FontColumn(Font8x12, kFont8x12Glyphs, 12, x, colour)
                                          : FontColumn(Font8x16, kFont8x16Glyphs, 16, x, colour),
                rows, colour);
    if (detail::CgDotAccess()) detail::OutPort(kModeFlipFlop1, kCgCodeAccess);
    return;
  }
  const bool wide = !IsOneColumn(code);
  GlyphBuffer buffer{};
  detail::OutPort(kModeFlipFlop1, kCgDotAccess);
  const int own = renderer == Renderer::k16Own ? OwnKanaIndex(code) : -1;
  if (own >= 0) {
    for (int r = 0; r < 16; ++r)
      buffer[r] = {OwnKanaFont[own * 32 + r * 2], OwnKanaFont[own * 32 + r * 2 + 1]};
  } else {
    ReadCgRom(buffer, code, renderer == Renderer::k12);
  }
  // The 12-row renderer emboldens only the full-width digits and Latin letters.
  if (renderer != Renderer::k12 || (code >= 0x2330 && code <= 0x241F)) Embolden(buffer, rows);
  WriteGlyph(position, buffer, rows, wide, colour);
  detail::OutPort(kModeFlipFlop1, kCgCodeAccess);
}

// The Shift-JIS walk shared by the 12-row, 16-row and own-font texts.
template <class Text>
void DrawSjisText(uint16_t position, Text text, ColourByte colour, Renderer renderer) {
  uint32_t i = 0;
  while (i < kMaxTextBytes) {
    const uint8_t b1 = text[static_cast<uint16_t>(i)];
    if (b1 == 0) break;
    const uint8_t b2 = text[static_cast<uint16_t>(i + 1)];
    GlyphCode code;
    if (IsSjisPair(b1, b2)) {
      uint16_t lead = b1;
      uint16_t trail = b2;
      SjisToJis(lead, trail);
      code = static_cast<GlyphCode>((lead << 8) | trail);
      i += 2;
    } else {
      code = static_cast<GlyphCode>(kSingleByteGlyph + b1);
      i += 1;
    }
    DrawGlyph(position, code, colour, renderer);
    const bool one = code >= 0xFF00 || (code >= 0x2920 && code <= 0x2B80);
    position = static_cast<uint16_t>(position + (one ? 1 : 2));
  }
}

template <class Text>
void DrawBytes(uint16_t position, Text text, void (*draw)(uint16_t, uint8_t, ColourByte),
               ColourByte colour) {
  for (uint32_t i = 0; i < kMaxTextBytes; ++i) {
    const uint8_t b = text[static_cast<uint16_t>(i)];
    if (b == 0) break;
    draw(static_cast<uint16_t>(position + i), b, colour);
  }
}

void DrawSegmentGlyph(uint16_t position, uint8_t x, ColourByte colour) {
  DrawGlyph12(position, static_cast<GlyphCode>(kSingleByteGlyph | static_cast<uint8_t>(x + 0xB0)),
              colour);
}

void DrawByteGlyph12(uint16_t position, uint8_t x, ColourByte colour) {
  DrawGlyph12(position, static_cast<GlyphCode>(kSingleByteGlyph + x), colour);
}

// What DrawGlyphs12 last drew at a place: the text, its colour and the rows of glyph bytes it
// stored (the same in each plane the colour selects). Drawing the same text there again with the
// charger off would store the same bytes, so while the planes still hold them (no module code,
// charger write or other text has changed them) the draw is left out. Once they have been found
// there, a stamp of the display's writes stands for them: while no write has reached their
// pixel rows since, they are not read again.
constexpr int kGlyph12Rows = 12;
constexpr uint16_t kRunColumns = kVramRowBytes;  // longer texts are drawn glyph by glyph
constexpr size_t kRunPlaces = 16;                // the status lines
struct DrawnRun {
  bool valid = false;
  uint16_t position = 0;
  ColourByte colour = 0;
  uint16_t length = 0;
  std::array<uint8_t, kRunColumns> text{};
  std::array<std::array<uint8_t, kRunColumns>, kGlyph12Rows> rows{};
  uint64_t stamp = 0;  // taken when the rows were last found in the planes; 0: none
};
std::array<DrawnRun, kRunPlaces> gDrawnRuns;
size_t gNextRun = 0;
RegisterProgramReset reset_drawn_runs{[] {
  gDrawnRuns = {};
  gNextRun = 0;
}};

// Calls f(glyph row, plane segment, offset of that row) for each row of each plane the colour
// selects.
template <class F>
void ForEachRunRow(const DrawnRun& run, F f) {
  for (int p = 0; p < kVramPlanes; ++p) {
    if (!(run.colour & (1 << p))) continue;
    for (int r = 0; r < kGlyph12Rows; ++r) {
      f(run.rows[static_cast<size_t>(r)], kPlaneSegments[p],
        static_cast<uint16_t>(run.position + r * kVramRowBytes));
    }
  }
}

// The pixel rows a run's bytes lie in.
int FirstRow(const DrawnRun& run) { return run.position / kVramRowBytes; }
int RowCount(const DrawnRun& run) {
  return (run.position + (kGlyph12Rows - 1) * kVramRowBytes + run.length - 1) / kVramRowBytes -
         FirstRow(run) + 1;
}

bool RunStillDrawn(DrawnRun& run, uint16_t position, std::span<const uint8_t> text,
                   ColourByte colour) {
  if (!run.valid || run.position != position || run.colour != colour || run.length != text.size() ||
      !std::equal(text.begin(), text.end(), run.text.begin())) {
    return false;
  }
  if (detail::PlaneRowsUnwrittenSince(FirstRow(run), RowCount(run), run.stamp)) return true;
  bool same = true;
  ForEachRunRow(run, [&](const auto& rows, uint16_t segment, uint16_t offset) {
    const auto bytes = detail::ShownMemoryBytes(segment, offset, run.length);
    same = same && std::equal(bytes.begin(), bytes.end(), rows.begin());
  });
  if (same) run.stamp = detail::PlanesDrawnStamp();
  return same;
}

// Stores the text's glyphs as DrawGlyph12 of each byte would with the charger off: every byte
// of every selected plane a plain store, row by row (no two glyphs share a byte).
void DrawRun(DrawnRun& run, uint16_t position, std::span<const uint8_t> text, ColourByte colour) {
  run.valid = true;
  // Stamped when next found in the planes: a stamp now would collect the writes once for every
  // line that changes.
  run.stamp = 0;
  run.position = position;
  run.colour = colour;
  run.length = static_cast<uint16_t>(text.size());
  std::copy(text.begin(), text.end(), run.text.begin());
  static constexpr std::array<uint8_t, kGlyph12Rows> kBlank{};
  std::array<const uint8_t*, kRunColumns> glyphs;
  for (size_t i = 0; i < text.size(); ++i) {
    const int index = FontIndex(text[i], kFont8x12Glyphs);
    glyphs[i] = index < 0 ? kBlank.data() : Font8x12 + index * kGlyph12Rows;
  }
  const uint8_t invert = (colour & kColourInverse) ? 0xFF : 0x00;
  for (size_t r = 0; r < kGlyph12Rows; ++r) {
    for (size_t i = 0; i < text.size(); ++i) run.rows[r][i] = glyphs[i][r] ^ invert;
  }
  ForEachRunRow(run, [&run](const auto& rows, uint16_t segment, uint16_t offset) {
    const auto bytes = detail::MemoryBytes(segment, offset, run.length);
    std::copy_n(rows.begin(), bytes.size(), bytes.begin());
  });
}

// *OPTION letter M.
bool OwnKanaOption() { return App().optionFlags & 0x10; }

}  // namespace

void SjisToJis(uint16_t& lead, uint16_t& trail) {
  const uint16_t jis = JisCodeOf(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
  lead = static_cast<uint16_t>(jis >> 8);
  trail = static_cast<uint16_t>(jis & 0xFF);
}

void DrawGlyph8(uint16_t position, uint8_t character, ColourByte colour) {
  WriteColumn(position, FontColumn(Font8x8, kFont8x8Glyphs, 8, character, colour), 8, colour);
}

void DrawGlyph12(uint16_t position, GlyphCode code, ColourByte colour) {
  DrawGlyph(position, code, colour, Renderer::k12);
}
void DrawGlyph16(uint16_t position, GlyphCode code, ColourByte colour) {
  DrawGlyph(position, code, colour, Renderer::k16);
}
void DrawGlyph16Own(uint16_t position, GlyphCode code, ColourByte colour) {
  DrawGlyph(position, code, colour, Renderer::k16Own);
}

void DrawGlyphs12(uint16_t position, FarPtr text, ColourByte colour) {
  // The longest run and the byte after it, which says whether the text ends there.
  std::array<uint8_t, kRunColumns + 1> bytes;
  detail::ReadFar(text, bytes);
  const auto length = static_cast<uint16_t>(
      std::find(bytes.begin(), bytes.begin() + kRunColumns, 0) - bytes.begin());
  if (length == 0) return;
  const bool short_text = length < kRunColumns || bytes[kRunColumns] == 0;
  const uint32_t end = uint32_t{position} + (kGlyph12Rows - 1) * kVramRowBytes + length;
  if (!short_text || end > 0x10000 || !detail::ChargerOff()) {
    DrawBytes(position, FarText{text}, DrawByteGlyph12, colour);
    return;
  }
  const std::span<const uint8_t> run_text(bytes.data(), length);
  DrawnRun* run = nullptr;
  for (DrawnRun& r : gDrawnRuns) {
    if (r.valid && r.position == position) run = &r;
  }
  if (!run) {
    run = &gDrawnRuns[gNextRun];
    gNextRun = (gNextRun + 1) % kRunPlaces;
  }
  if (!RunStillDrawn(*run, position, run_text, colour)) DrawRun(*run, position, run_text, colour);
  // As drawing glyph by glyph would: the last glyph leaves the ROM in code access.
  if (detail::CgDotAccess()) detail::OutPort(kModeFlipFlop1, kCgCodeAccess);
}

void DrawText8(uint16_t position, FarPtr text, ColourByte colour) {
  DrawBytes(position, FarText{text}, DrawGlyph8, colour);
}
void DrawText8(uint16_t position, const char* text, ColourByte colour) {
  DrawBytes(position, HostText{text}, DrawGlyph8, colour);
}
void DrawText12(uint16_t position, FarPtr text, ColourByte colour) {
  DrawSjisText(position, FarText{text}, colour, Renderer::k12);
}
void DrawText12(uint16_t position, const char* text, ColourByte colour) {
  DrawSjisText(position, HostText{text}, colour, Renderer::k12);
}
void DrawText16(uint16_t position, FarPtr text, ColourByte colour) {
  DrawSjisText(position, FarText{text}, colour, Renderer::k16);
}
void DrawText16(uint16_t position, const char* text, ColourByte colour) {
  DrawSjisText(position, HostText{text}, colour, Renderer::k16);
}
void DrawText16Own(uint16_t position, FarPtr text, ColourByte colour) {
  DrawSjisText(position, FarText{text}, colour, Renderer::k16Own);
}
void DrawText16Own(uint16_t position, const char* text, ColourByte colour) {
  DrawSjisText(position, HostText{text}, colour, Renderer::k16Own);
}
void DrawLargeText(uint16_t position, FarPtr text, ColourByte colour) {
  DrawSjisText(position, FarText{text}, colour, OwnKanaOption() ? Renderer::k16Own : Renderer::k16);
}
void DrawLargeText(uint16_t position, const char* text, ColourByte colour) {
  DrawSjisText(position, HostText{text}, colour,
               OwnKanaOption() ? Renderer::k16Own : Renderer::k16);
}
void DrawSegmentText(uint16_t position, FarPtr text, ColourByte colour) {
  DrawBytes(position, FarText{text}, DrawSegmentGlyph, colour);
}
void DrawSegmentText(uint16_t position, const char* text, ColourByte colour) {
  DrawBytes(position, HostText{text}, DrawSegmentGlyph, colour);
}

}  // namespace kavo
