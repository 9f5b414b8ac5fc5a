// The program's data segment in machine memory: the few buffers that DOS, the module or the
// drawing code must reach by address and that no record owns.
#pragma once

#include "machine/memory.h"
#include "machine/memory_map.h"

#include <cstdint>

namespace kavo {

constexpr uint16_t kDosTextArea = 0x0000;       // 1 KiB: texts handed to DOS function 09h
constexpr uint16_t kTimePanelText = 0x0400;     // 16 bytes: digits of the time panel
constexpr uint16_t kFindRecord = 0x0410;        // 64 bytes: the DOS find record
constexpr uint16_t kHostMessages = 0x0500;      // 256 bytes: texts the host itself shows
constexpr uint16_t kNoteNameTables = 0x0600;    // 72 bytes: sharp and flat names, 3 bytes each
constexpr uint16_t kConfigReadBuffer = 0x0700;  // 256 bytes: the configuration file's reads
// The browse screens: search pattern, title cache names, short texts they draw, the cache header
// and one cache record, the current directory as DOS returns it.
constexpr uint16_t kSearchPattern = 0x0800;     // 16 bytes
constexpr uint16_t kCacheFileName = 0x0810;     // 16 bytes
constexpr uint16_t kCacheTempName = 0x0820;     // 16 bytes
constexpr uint16_t kBrowseNumberText = 0x0830;  // 16 bytes
constexpr uint16_t kParentDirName = 0x0840;     // 16 bytes
constexpr uint16_t kCacheHeader = 0x0850;       // 48 bytes
constexpr uint16_t kCacheRecord = 0x0880;       // 80 bytes
constexpr uint16_t kDirectoryText = 0x08D0;     // 80 bytes
constexpr uint16_t kLongPathText = 0x0920;      // 264 bytes: a path with host long names
constexpr uint16_t kProgramDataFree = 0x0A28;

inline FarPtr ProgramData(uint16_t offset) { return MakeFar(memory_map::kProgramDataSeg, offset); }

}  // namespace kavo
