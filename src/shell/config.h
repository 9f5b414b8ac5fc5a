// The configuration file KAVO.CFG in the program's directory: the module list, the palette,
// the options, per-module options and *TEXT.
#pragma once

#include "machine/memory.h"

#include <cstdint>

namespace kavo {

int ReadConfiguration();
// The next non-empty logical line into buffer (at most max characters and a NUL): 0, or −1 at
// the end of the file (buffer then holds an empty string).
int ReadConfigLine(FarPtr buffer, int max, int file);
// Rewinds and looks for a line equal to name (ASCII case ignored): 0 found, −1 not.
int FindSection(const char* name);
// The next line of the current section into AppState.pathBuf: 0, or −1 at the next '*' line or
// the end of the file.
int NextSectionLine();

// Note-name tables in the program's data segment (2 bytes and a NUL each, c to b).
FarPtr SharpNoteNames();
FarPtr FlatNoteNames();

}  // namespace kavo
