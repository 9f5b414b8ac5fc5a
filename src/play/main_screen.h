// The fixed play display drawn once at start-up: logo and version, the meter frame, the time
// panel's labels and dim digits, the module's texts, the rules, the message-area background and
// one eight-octave keyboard per status line.
#pragma once

#include <array>
#include <cstdint>

namespace kavo {

// Keyboard rows per track for a number of status lines.
struct MainLayoutRow {
  uint8_t upperRows;  // black keys between narrowed white keys
  uint8_t lowerRows;  // full-width white keys
  uint8_t edgeRows;   // the white keys' bottom edge
};
// Indexed by lineCount - 1.
extern const std::array<MainLayoutRow, 16> MainLayoutTable;

// The layout row for a line count; counts outside 1-16 take the nearest row.
const MainLayoutRow& MainLayoutFor(uint8_t lineCount);
// Distance in VRAM bytes from one track's keyboard to the next.
uint16_t TrackPitch(uint8_t upper, uint8_t lower, uint8_t edge);

// Builds the whole fixed screen; ends with the graphics layer on.
void DrawMainScreen();
// The labels under the meters: those of channels meterFirstChannel on, one per meter column
// up to the last meter channel.
void DrawMeterLabels();
// upperLower = upper rows × 256 + lower rows. Leaves the graphic charger on.
void DrawKeyboardFrame(uint8_t lineCount, uint16_t upperLower, uint8_t edge);

}  // namespace kavo
