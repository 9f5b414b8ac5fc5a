// The module subsystem's few bytes in the program's data segment: records and texts the host
// hands to the module by address. They lie in the segment's free part, after the shell's own.
#pragma once

#include "machine/memory.h"
#include "shell/program_data.h"

#include <cstdint>

namespace kavo::detail {

constexpr uint16_t kHostIdentificationOffset = 0x0F00;  // 4 bytes
constexpr uint16_t kGateFailureTextOffset = 0x0F10;     // 64 bytes
static_assert(kHostIdentificationOffset >= kProgramDataFree);

}  // namespace kavo::detail
