// Where the virtual PC-98 keeps things in its 1 MiB address space.
#pragma once

#include <array>
#include <cstdint>

namespace kavo::memory_map {

constexpr uint32_t kVectorTable = 0x00000;   // 256 far pointers
constexpr uint32_t kBiosWorkArea = 0x00400;  // 0000:0400-05FF
constexpr uint16_t kDosDataSeg = 0x0060;     // DOS's own records (find data, tables)
constexpr uint16_t kEnvSeg = 0x0080;         // environment block, 2 KiB
constexpr uint16_t kEnvParagraphs = 0x80;
constexpr uint16_t kPspSeg = 0x0100;       // program segment prefix, 256 bytes
constexpr uint16_t kResidentSeg = 0x0110;  // resident programs' stubs and data
constexpr uint16_t kResidentEndSeg = 0x0200;
constexpr uint16_t kStackSeg = 0x0200;  // the stack module calls run on
constexpr uint16_t kStackTop = 0x4000;  // 16 KiB
constexpr uint16_t kHeapSeg = 0x0700;   // far heap: 0700:0000 up to A000:0000
constexpr uint16_t kHeapEndSeg = 0xA000;
constexpr uint16_t kTextVramSeg = 0xA000;  // character codes; attributes at A200
constexpr uint16_t kPlaneBSeg = 0xA800;
constexpr uint16_t kPlaneRSeg = 0xB000;
constexpr uint16_t kPlaneGSeg = 0xB800;
constexpr uint16_t kResidentPoolSeg = 0xC000;  // the resident memory service's pool, 64 KiB
constexpr uint32_t kResidentPoolBytes = 0x10000;
constexpr uint16_t kPlaneISeg = 0xE000;
constexpr uint16_t kTrapSeg = 0xF000;  // native handler stubs, in the BIOS ROM area

// The graphics planes B, R, G, I (colour bits 0-3), each a 32 KiB window of which 32,000 bytes
// are shown; B, R and G lie back to back.
constexpr std::array<uint16_t, 4> kPlaneSegments = {kPlaneBSeg, kPlaneRSeg, kPlaneGSeg, kPlaneISeg};
constexpr uint32_t kPlaneWindowBytes = 0x8000;

// The loaded program's own data segment (its static strings and DOS buffers), 4 KiB.
constexpr uint16_t kProgramDataSeg = 0x0600;

}  // namespace kavo::memory_map
