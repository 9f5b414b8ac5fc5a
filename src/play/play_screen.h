// The play screen's message area (the Playing line and three information lines) and starting a
// file. PlayScreen itself is declared with the other screen loops in shell/screens.h.
#pragma once

#include "machine/memory.h"

#include <cstdint>
#include <string_view>

namespace kavo {

// The playing name: "Playing:", the file now playing, and the module's extra files right-aligned
// in 13-column slots.
void DrawPlayingLine();
// Three information lines: the cached title, or the module's line 0 wrapped over three lines
// (infoMode 0), or lines page to page + 2 (infoMode 1); nothing for any other mode.
void DrawInfoLines(uint8_t page);
// Hands the file entry (its 8.3 name first; the file is in the current directory) to the module.
// A failure shows the module's message until a key is pressed. Returns the module's result: 0
// playing, anything else failed.
uint16_t LoadAndPlay(FarPtr entry);
// A message centred in the message area until a key is pressed (the key is not acted on); the
// area is then clear. The text overload goes through ModuleShared.work1.
void ShowMessageUntilKey(FarPtr text);
void ShowMessageUntilKey(std::string_view text);

}  // namespace kavo
