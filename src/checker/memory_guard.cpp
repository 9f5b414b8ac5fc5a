#include "checker/memory_guard.h"

#include "checker/check_report.h"
#include "machine/memory_map.h"

#include <cstring>

namespace kavo::checker {
namespace {

constexpr uint32_t kPage = 4096;

struct MapRegion {
  uint32_t begin;
  uint32_t end;
  uint16_t seg;
  const char* name;
};

uint32_t Linear(uint16_t seg) { return uint32_t{seg} << 4; }

// seg:off of a linear address, relative to seg where the offset fits.
std::string AddressIn(uint16_t seg, uint32_t linear) {
  const uint32_t off = linear - Linear(seg);
  return off <= 0xFFFF ? Address(seg, off) : Address(linear >> 4, linear & 0xF);
}

// The machine's own regions, for addresses no named range covers.
const MapRegion kMap[] = {
    {memory_map::kVectorTable, memory_map::kBiosWorkArea, 0, "the interrupt vector table"},
    {memory_map::kBiosWorkArea, Linear(memory_map::kDosDataSeg), 0, "the BIOS work area"},
    {Linear(memory_map::kDosDataSeg), Linear(memory_map::kEnvSeg), memory_map::kDosDataSeg,
     "DOS's own records"},
    {Linear(memory_map::kEnvSeg), Linear(memory_map::kPspSeg), memory_map::kEnvSeg,
     "the environment block"},
    {Linear(memory_map::kPspSeg), Linear(memory_map::kResidentSeg), memory_map::kPspSeg,
     "the program segment prefix"},
    {Linear(memory_map::kResidentSeg), Linear(memory_map::kResidentEndSeg),
     memory_map::kResidentSeg, "resident programs' memory"},
    {Linear(memory_map::kStackSeg), Linear(memory_map::kProgramDataSeg), memory_map::kStackSeg,
     "the stack"},
    {Linear(memory_map::kProgramDataSeg), Linear(memory_map::kHeapSeg), memory_map::kProgramDataSeg,
     "the program's data"},
    {Linear(memory_map::kHeapSeg), Linear(memory_map::kHeapEndSeg), memory_map::kHeapSeg,
     "the far heap"},
    {Linear(memory_map::kTextVramSeg), Linear(memory_map::kPlaneBSeg), memory_map::kTextVramSeg,
     "text VRAM"},
    {Linear(memory_map::kPlaneBSeg), Linear(memory_map::kResidentPoolSeg), memory_map::kPlaneBSeg,
     "graphics VRAM"},
    {Linear(memory_map::kResidentPoolSeg), Linear(memory_map::kPlaneISeg),
     memory_map::kResidentPoolSeg, "the resident memory pool"},
    {Linear(memory_map::kPlaneISeg), Linear(memory_map::kTrapSeg), memory_map::kPlaneISeg,
     "graphics VRAM"},
    {Linear(memory_map::kTrapSeg), Memory::kSize, memory_map::kTrapSeg, "the BIOS ROM"},
};

}  // namespace

void MemoryGuard::Allow(FarPtr at, uint32_t bytes) {
  allowed_.push_back({at.Linear(), at.Linear() + bytes, at.seg, {}});
}

void MemoryGuard::Name(FarPtr at, uint32_t bytes, std::string name) {
  names_.push_back({at.Linear(), at.Linear() + bytes, at.seg, std::move(name)});
}

void MemoryGuard::Snapshot() { std::memcpy(before_.data(), memory_.data(), Memory::kSize); }

bool MemoryGuard::Allowed(uint32_t linear) const {
  for (const Range& r : allowed_) {
    if (linear >= r.begin && linear < r.end) return true;
  }
  return false;
}

std::optional<MemoryGuard::Scribble> MemoryGuard::Compare() const {
  Scribble scribble;
  const uint8_t* now = memory_.data();
  for (uint32_t page = 0; page < Memory::kSize; page += kPage) {
    if (std::memcmp(now + page, before_.data() + page, kPage) == 0) continue;
    for (uint32_t a = page; a < page + kPage; ++a) {
      if (now[a] == before_[a] || Allowed(a)) continue;
      if (scribble.bytes == 0) scribble.first = DescribeLinear(a);
      ++scribble.bytes;
    }
  }
  if (scribble.bytes == 0) return std::nullopt;
  return scribble;
}

std::string MemoryGuard::Describe(FarPtr at) const { return DescribeLinear(at.Linear()); }

std::string MemoryGuard::DescribeLinear(uint32_t linear) const {
  // The latest name wins: finer ranges are named after the blocks that hold them.
  for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
    if (linear >= it->begin && linear < it->end) {
      return AddressIn(it->seg, linear) + " (" + it->name + " +" + Hex(linear - it->begin) + ")";
    }
  }
  for (const MapRegion& r : kMap) {
    if (linear >= r.begin && linear < r.end) {
      return AddressIn(r.seg, linear) + " (" + r.name + ")";
    }
  }
  return Address(linear >> 4, linear & 0xF);
}

}  // namespace kavo::checker
