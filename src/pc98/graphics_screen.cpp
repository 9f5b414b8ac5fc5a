#include "pc98/graphics_screen.h"

#include "machine/port_map.h"
#include "machine/regs.h"
#include "pc98/detail/hardware.h"

namespace kavo {
namespace {

using namespace port_map;
constexpr uint8_t kGdcQueueEmpty = 0x04;
constexpr uint32_t kBiosGraphicsMode = 0x054D;  // bit 2: the image bit of the display areas

void Bios18(uint8_t function) {
  Regs regs;
  regs.set_ah(function);
  TheMachine().Interrupt(0x18, regs);
}

}  // namespace

PaletteTableType PaletteTable = kDefaultPaletteTable;

void ResetPaletteTable() { PaletteTable = kDefaultPaletteTable; }

namespace {
RegisterProgramReset reset_palette_table{ResetPaletteTable};
}  // namespace

void ApplyPaletteSlot(int slot, uint8_t green, uint8_t red, uint8_t blue) {
  // Entries each slot replaces; -1 for none.
  static constexpr int kSlotEntries[9][2] = {{-1, -1}, {1, 15}, {13, -1}, {14, -1}, {11, -1},
                                             {7, -1},  {2, -1}, {8, -1},  {10, -1}};
  if (slot < 1 || slot > 8) return;
  for (const int entry : kSlotEntries[slot]) {
    if (entry >= 0) PaletteTable[entry] = PaletteEntry{green, red, blue};
  }
}

void InitGraphicsScreen() {
  const uint8_t v = (TheMachine().memory().Read8(kBiosGraphicsMode) & 0x04) ? 0x40 : 0x00;
  detail::OutPort(kModeFlipFlop2, 0x01);  // sixteen colours, analog palette
  detail::OutPort(kGdcCommand, 0x4B);     // CSRFORM
  detail::OutPort(kGdcParameter, 0x00);
  detail::OutPort(kModeFlipFlop1, 0x08);  // all 400 lines, no line skipping
  // The machine's controller is always ready; the wait is bounded all the same.
  for (int tries = 0; tries < 1000 && !(detail::InPort(kGdcParameter) & kGdcQueueEmpty); ++tries) {
  }
  // Parameter RAM from byte 0: area 1 at word 4000h for 400 lines, area 2 at 7E30h, length 0.
  const uint8_t pram[8] = {0x00, 0x40, 0x00, static_cast<uint8_t>(0x19 | v), 0x30, 0x7E, 0x00, v};
  detail::OutPort(kGdcCommand, 0x70);
  for (const uint8_t byte : pram) detail::OutPort(kGdcParameter, byte);
}

void SetPaletteEntry(uint8_t index, uint8_t green, uint8_t red, uint8_t blue) {
  detail::OutPort(kPaletteIndex, index);
  detail::OutPort(kPaletteGreen, green);
  detail::OutPort(kPaletteRed, red);
  detail::OutPort(kPaletteBlue, blue);
}

void SetPaletteBrightness(uint16_t percent) {
  for (int i = 0; i < kPaletteEntries; ++i) {
    const PaletteEntry& e = PaletteTable[i];
    SetPaletteEntry(static_cast<uint8_t>(i), static_cast<uint8_t>(e.green * percent / 100),
                    static_cast<uint8_t>(e.red * percent / 100),
                    static_cast<uint8_t>(e.blue * percent / 100));
  }
}

void SetGraphicsPages(uint8_t displayPage, uint8_t drawPage) {
  detail::OutPort(kDisplayPage, displayPage);
  detail::OutPort(kDrawPage, drawPage);
}

void GraphicsOn() { Bios18(0x40); }
void GraphicsOff() { Bios18(0x41); }
void TextOn() { Bios18(0x0C); }
void TextOff() { Bios18(0x0D); }

}  // namespace kavo
