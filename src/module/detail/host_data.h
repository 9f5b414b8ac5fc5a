// The module subsystem's few bytes in the program's data segment: texts and records the host
// hands to DOS or to the module by address. The last 256 bytes of the segment are ours.
#pragma once

#include "machine/memory.h"
#include "machine/memory_map.h"

#include <cstdint>
#include <string_view>

namespace kavo::detail {

constexpr uint16_t kHostIdentificationOffset = 0x0F00;  // 4 bytes
constexpr uint16_t kGateFailureTextOffset = 0x0F10;     // 64 bytes
constexpr uint16_t kConsoleTextOffset = 0x0F80;         // 128 bytes, for DOS function 09h

inline FarPtr HostData(uint16_t offset) { return MakeFar(memory_map::kProgramDataSeg, offset); }

// Writes sjis, CR LF and '$' to the console through DOS function 09h.
void PrintConsoleLine(std::string_view sjis);

// メモリの確保ができません。
inline constexpr std::string_view kNoMemoryText =
    "\x83\x81\x83\x82\x83\x8A\x82\xCC\x8A\x6D\x95\xDB\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
    "\x82\xF1\x81\x42";

}  // namespace kavo::detail
