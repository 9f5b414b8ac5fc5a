// The shared drawing primitives: the graphic charger, clearing the screen and the message area,
// the track-scroll arrows and the module's channel label bitmaps.
#pragma once

#include "machine/memory.h"
#include "pc98/vram.h"

#include <cstdint>

namespace kavo {

constexpr uint8_t kGrcgOff = 0x00;
constexpr uint8_t kGrcgTileWrite = 0x80;
constexpr uint8_t kGrcgReadModifyWrite = 0xC0;

// Mode to port 7Ch, then the tiles B, R, G, I to port 7Eh: FFh where the colour has the plane's
// bit, else 00h.
void SetGrcg(ColourByte colour, uint8_t mode);
// Every pixel to the colour; the charger is off afterwards.
void ClearGraphics(ColourByte colour);
// Plane B of rows 340-399; the other planes keep the message area's background.
void ClearMessageArea();
// Rows 72-75 of plane B: bit 0 an up arrow at byte column 78, bit 1 a down arrow at column 79;
// a clear bit erases its arrow.
void DrawTrackScrollArrows(uint8_t flags);

// The module's table of 16×14 label bitmaps, 28 bytes each (14 rows of left, right byte).
void SetChannelLabelTable(uint16_t offset, uint16_t segment);
// Bitmap n into plane B at position, position + 80, ... (14 rows of two bytes).
void DrawChannelLabel(uint16_t position, uint8_t n);

}  // namespace kavo
