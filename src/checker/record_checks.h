// Checks of the data a module hands the host, as pure functions over bytes: texts, display
// programs, note lists, meter records, information lines. Each returns what is wrong, or
// nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kavo::checker {

struct Problem {
  std::string what;  // "element 27h at 0000h: decimal width 7, expected 0-5"
};
using Verdict = std::optional<Problem>;

// A NUL-terminated text within bytes (the NUL included), whose characters are valid Shift-JIS
// (code page 932); control characters are allowed. length receives the text's length.
Verdict CheckText(std::span<const uint8_t> bytes, size_t* length = nullptr);

struct ProgramShape {
  int columns = 0;      // columns of the line it builds
  bool padded = false;  // asks for blanks to 49 columns
};
constexpr size_t kDisplayProgramBytes = 128;
constexpr int kMaxLineColumns = 77;
// A display program: elements by their first byte, widths within range, note names 0-11, no NUL
// in literal text, the end mark FEFEh within the 128 bytes, a line of at most 77 columns.
Verdict CheckDisplayProgram(std::span<const uint8_t> program, ProgramShape* shape = nullptr);

// A 16-byte note list: entries up to the first FFh, each octave x 16 + pitch class 0-11.
// unwritten: the byte the list was filled with before the call.
Verdict CheckNoteList(std::span<const uint8_t, 16> list, uint8_t unwritten);

// Meter records, 3 bytes each: bar 0-15 or FFh, knob glyph 0-9.
Verdict CheckMeterRecords(std::span<const uint8_t> records);

// An information line in buffer 1: plain text, or 01h, label length n, n label bytes, text.
// The text and the whole line stay within max_bytes; a label leaves room on the line.
Verdict CheckInfoLine(std::span<const uint8_t> buffer, size_t max_bytes);

// Columns of a Shift-JIS text by the host's column rule.
int TextColumns(std::span<const uint8_t> text);

}  // namespace kavo::checker
