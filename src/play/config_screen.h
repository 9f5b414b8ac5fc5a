// The configuration screen: the module's settings as five lines of text with a cursor; the keys
// are passed on to the module, which changes the settings itself.
#pragma once

#include "pc98/vram.h"

#include <cstdint>

namespace kavo {

// The selected item and the screen line (0-4) it stands on; both 0 on every entry.
struct ConfigCursor {
  uint16_t configItem;
  uint16_t configRow;
};
const ConfigCursor& TheConfigCursor();

// Line row with the module's text of item, or 80 blanks past the last item.
void DrawConfigLine(uint16_t item, uint16_t row, ColourByte colour);
// The five lines around the cursor, the cursor line inverted.
void DrawConfigLines();

}  // namespace kavo
