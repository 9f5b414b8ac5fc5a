#include "machine/resident_memory.h"

#include "machine/machine.h"

#include <algorithm>
#include <span>

namespace kavo {

ResidentMemory::ResidentMemory(uint32_t pool_bytes)
    : next_seg_(memory_map::kResidentPoolSeg),
      free_paragraphs_(
          static_cast<uint16_t>(std::min(pool_bytes, memory_map::kResidentPoolBytes) / 16)) {}

bool ResidentMemory::Install(Machine& machine) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(kSignature.data());
  const FarPtr signature = machine.PlaceResident(std::span(bytes, kSignature.size()));
  if (signature.IsNull()) return false;
  machine.SetVector(kSignatureVector, signature);
  machine.SetService(kServiceVector, [this](Regs& regs) { Serve(regs); });
  return true;
}

void ResidentMemory::Serve(Regs& regs) {
  switch (regs.ax) {
    case 0x0200:
      regs.ds = free_paragraphs_;
      regs.set_carry(false);
      break;
    case 0x0100:
      if (free_paragraphs_ == 0) {
        regs.ds = 0;
        regs.dx = 0;
        regs.set_carry(true);
        break;
      }
      regs.ds = next_seg_;
      regs.dx = 0;
      next_seg_ = static_cast<uint16_t>(next_seg_ + free_paragraphs_);
      free_paragraphs_ = 0;
      regs.set_carry(false);
      break;
    default:
      regs.set_carry(true);
      break;
  }
}

}  // namespace kavo
