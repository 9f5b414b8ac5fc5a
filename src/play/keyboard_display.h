// The live keyboards: one per status line, lighting the notes the module reports for the line's
// track. Only keys whose state changed are painted.
#pragma once

#include <cstdint>

namespace kavo {

// Key colours (palette indexes).
constexpr uint8_t kKeyAtRest = 12;        // a white key at rest; black keys rest in 0, edges in 9
constexpr uint8_t kKeyListA = 8;          // a note of noteListA
constexpr uint8_t kKeyListB = 10;         // a note of noteListB only
constexpr uint16_t kKeyboardBase = 6532;  // line 0's keyboard: row 81, byte column 52

// The row counts and the track pitch (VRAM bytes) that DrawKeyState paints with.
void SetKeyboardGeometry(uint8_t upper, uint8_t lower, uint8_t edge, uint16_t pitch);
// lineAndColour = status line × 256 + colour. Colour 12 puts the key back at rest. Bit 7 of the
// note is ignored; a semitone field of 12-15 names no key and paints nothing.
void DrawKeyState(uint8_t note, uint16_t lineAndColour);
// Asks the module for each shown track's notes and repaints the keys that changed.
void UpdateKeyboard();
// Empties the note lists the module fills and the ones each line last showed (all FFh), as
// start-up leaves them.
void ClearNoteLists();

}  // namespace kavo
