// The Title list (screen 2): the list five entries to a page, one per line, the 8.3 name and the
// file's title from the title cache or the module.
#pragma once

#include "pc98/vram.h"

#include <cstdint>

namespace kavo {

constexpr uint16_t kTitleLines = 5;

// TitleListScreen itself is declared with the other screen loops in shell/screens.h.
// The reading pass: every entry's title slot, with a progress count; clears titlesStale.
void ReadAllTitles();
// The title slot of entry index: "<< directory >>" for a directory, else the cached title or
// the module's, normalised and laid out in 67 columns.
void ReadTitle(uint16_t index);
// Clears the message area; draws the entry count, the current directory and the page.
void DrawTitleScreen();
// The 5 lines from titleTop, the cursor's line highlighted, then the cursor position.
void DrawTitlePage();
// The 80-column line of entry index on line (0..4).
void DrawTitleLine(uint16_t index, uint16_t line, ColourByte colour);

}  // namespace kavo
