// The title cache: a file "<module id>.DIR" in a music directory holding, for one module, the
// titles of the files listed there as the Title list showed them.
//
// Layout (little-endian): "Music List" 1Ah 10h; the 8-byte module id; "KAVO    "; W (the
// title width, 67); N (16 bits); the offset of the first title record, 48 + 13 × N (32 bits);
// 13 zero bytes; N name fields of 13 bytes (8.3 name, NUL-padded); N records of W characters
// and a NUL.
#pragma once

#include "machine/memory.h"

#include <cstdint>
#include <string_view>

namespace kavo {

constexpr uint16_t kCacheHeaderBytes = 48;
constexpr uint16_t kCacheNameBytes = 13;

// 0 when the current module's cache in the current directory opened and its name table was
// read; -1 otherwise, with nothing left open or held.
int OpenTitleCache();
// name: NUL-terminated 8.3 name. 0 with the title record (W characters and a NUL) at the start
// of ModuleShared.work1; -1 when no cache is open, the name is not in it or its record is short.
int LookupTitle(FarPtr name);
void CloseTitleCache();
// The cache for the current list and module, written as "<module id>.TMP" and then renamed: the
// old cache is replaced only by a cache written whole. 0 on success; -1 otherwise, with a
// message for the user in *problem when given.
int WriteTitleCache(std::string_view* problem = nullptr);
// Deletes the temporary of an interrupted write in the current directory (when KAVO was stopped
// during one), which nothing else would remove before the next write there.
void RemoveStaleCacheTemporary();

}  // namespace kavo
