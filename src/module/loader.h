// The module loader: reads a module file into the image buffer and places it so that file
// offsets are segment offsets; gives the started module its work buffers.
#pragma once

#include "machine/memory.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kavo {

// ReadFileInto results.
constexpr int kReadOk = 0;
constexpr int kReadCannotOpen = 1;
constexpr int kReadIncomplete = 2;
constexpr int kReadTooLarge = 4;
constexpr uint8_t kReadNoLimit = 0xFF;

// entry: the module file's name relative to the program's directory, NUL-terminated in machine
// memory. Sets AppState.modulePath and AppState.moduleVersion. 0 loaded, -1 otherwise.
int LoadModule(FarPtr entry);
int LoadModule(std::string_view entry);
// Why the last LoadModule failed, in English for the terminal ("no such file"); empty after
// a success.
const std::string& ModuleLoadProblem();
// A DOS error code in words ("file not found").
std::string DosErrorText(uint16_t code);

// Reads the whole file at path (NUL-terminated, in machine memory) to buffer through DOS.
// limitKilobytes: files of this many KiB or more are refused; kReadNoLimit for none.
int ReadFileInto(FarPtr path, FarPtr buffer, uint8_t limitKilobytes);

// After ModStart: shrinks the image, obtains work buffers 1 to 3, writes the AppState pointers
// into ModuleShared. 0, or -1 after the console message with every block freed, core blocks
// included.
int AllocateModuleBuffers();
// A block of size bytes from the resident memory service, or null when there is none or it has
// too little room.
FarPtr ResidentAlloc(uint16_t size);
// Frees the work buffers obtained from the far heap; a resident block is never given back.
void FreeModuleBuffers();

}  // namespace kavo
