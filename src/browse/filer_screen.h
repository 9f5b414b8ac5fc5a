// The Filer (screen 1): the list as a grid of 8.3 names, six to a row and five rows to a page,
// in the message area below the play display.
#pragma once

#include "pc98/vram.h"

#include <cstdint>

namespace kavo {

constexpr uint16_t kFilerSlots = 30;
constexpr uint16_t kFilerColumns = 6;

// FilerScreen itself is declared with the other screen loops in shell/screens.h.
// Clears the message area; draws the entry count, the current directory and the page.
void DrawFilerScreen();
// The 30 slots from filerTop, the cursor's slot highlighted, then the cursor position.
void DrawFilerPage();
// cursor + 1, also shown by the Title list.
void DrawListPosition();
// The 12-column text of entry index into slot (0..29).
void DrawFilerSlot(uint16_t index, uint16_t slot, ColourByte colour);

}  // namespace kavo
