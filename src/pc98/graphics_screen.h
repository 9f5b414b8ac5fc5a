// The graphics screen: 640×400 in sixteen colours from the analog palette, the palette table
// and its brightness, and the graphics and text layer switches.
#pragma once

#include <array>
#include <cstdint>

namespace kavo {

// One palette table entry: intensities 0-15 in the order of the palette data ports. Values above
// 15 are kept as the configuration gave them; the hardware uses their low four bits.
struct PaletteEntry {
  uint8_t green;
  uint8_t red;
  uint8_t blue;
  friend constexpr bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

constexpr int kPaletteEntries = 16;

// The configured palette at full brightness.
using PaletteTableType = std::array<PaletteEntry, kPaletteEntries>;
inline constexpr PaletteTableType kDefaultPaletteTable = {{
    {0, 0, 0},
    {10, 7, 15},
    {8, 7, 15},
    {6, 6, 6},
    {0, 0, 8},
    {8, 0, 8},
    {15, 15, 15},
    {10, 7, 15},
    {0, 15, 0},
    {7, 7, 7},
    {15, 0, 0},
    {10, 9, 15},
    {13, 13, 13},
    {7, 3, 11},
    {3, 1, 5},
    {10, 7, 15},
}};
extern PaletteTableType PaletteTable;

// Puts the default colours back into PaletteTable (start of a run).
void ResetPaletteTable();
// A `*PALETTE` line: slot 1-8 replaces its entries (slot 1: entries 1 and 15; 2: 13; 3: 14;
// 4: 11; 5: 7; 6: 2; 7: 8; 8: 10); any other slot changes nothing.
void ApplyPaletteSlot(int slot, uint8_t green, uint8_t red, uint8_t blue);

// Sixteen-colour mode and a 400-line display, programmed through the display controller.
void InitGraphicsScreen();
void SetPaletteEntry(uint8_t index, uint8_t green, uint8_t red, uint8_t blue);
// Programs all sixteen entries from PaletteTable, each component × percent / 100 (truncated).
void SetPaletteBrightness(uint16_t percent);
void SetGraphicsPages(uint8_t displayPage, uint8_t drawPage);

// INT 18h 40h, 41h, 0Ch, 0Dh.
void GraphicsOn();
void GraphicsOff();
void TextOn();
void TextOff();

}  // namespace kavo
