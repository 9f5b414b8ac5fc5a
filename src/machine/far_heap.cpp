#include "machine/far_heap.h"

#include <algorithm>

namespace kavo {

FarHeap::FarHeap(Memory& memory, uint16_t first_seg, uint16_t end_seg)
    : memory_(memory), first_seg_(first_seg), end_seg_(end_seg) {}

void FarHeap::WriteHeader(uint16_t seg, uint16_t paragraphs, bool used) {
  const FarPtr header = MakeFar(seg, 0);
  memory_.Write16(header, paragraphs);
  memory_.Write8(header + 2, used ? 'M' : 'F');
  memory_.Write8(header + 3, 0);
}

std::optional<uint16_t> FarHeap::FindFree(uint16_t paragraphs) const {
  uint32_t candidate = first_seg_;
  for (const auto& [seg, size] : blocks_) {
    if (seg >= candidate + paragraphs) break;
    candidate = std::max<uint32_t>(candidate, uint32_t{seg} + size);
  }
  if (candidate + paragraphs > end_seg_) return std::nullopt;
  return static_cast<uint16_t>(candidate);
}

FarPtr FarHeap::Allocate(uint32_t bytes) {
  if (fail_countdown_ > 0 && --fail_countdown_ == 0) return {};
  if (bytes > 0xFFFF0) return {};
  const uint16_t paragraphs = ParagraphsFor(bytes);
  const auto seg = FindFree(paragraphs);
  if (!seg) return {};
  blocks_[*seg] = paragraphs;
  WriteHeader(*seg, paragraphs, true);
  return MakeFar(*seg, 4);
}

bool FarHeap::Resize(FarPtr block, uint32_t bytes) {
  auto it = blocks_.find(block.seg);
  if (it == blocks_.end() || block.off != 4 || bytes > 0xFFFF0) return false;
  const uint16_t paragraphs = ParagraphsFor(bytes);
  const auto next = std::next(it);
  const uint32_t limit = next == blocks_.end() ? end_seg_ : next->first;
  if (paragraphs > it->second && uint32_t{block.seg} + paragraphs > limit) return false;
  it->second = paragraphs;
  WriteHeader(block.seg, paragraphs, true);
  return true;
}

void FarHeap::Free(FarPtr block) {
  auto it = blocks_.find(block.seg);
  if (it == blocks_.end() || block.off != 4) return;
  WriteHeader(block.seg, it->second, false);
  blocks_.erase(it);
}

void FarHeap::SetArenaSize(uint32_t bytes) {
  const uint32_t end = uint32_t{first_seg_} + bytes / 16;
  end_seg_ = static_cast<uint16_t>(std::min<uint32_t>(end, 0xFFFF));
}

uint32_t FarHeap::BlockBytes(FarPtr block) const {
  auto it = blocks_.find(block.seg);
  if (it == blocks_.end() || block.off != 4) return 0;
  return uint32_t{it->second} * 16 - 4;
}

uint32_t FarHeap::FreeBytes() const {
  uint32_t used = 0;
  for (const auto& [seg, size] : blocks_) used += size;
  const uint32_t total = end_seg_ > first_seg_ ? end_seg_ - first_seg_ : 0;
  return total > used ? (total - used) * 16 : 0;
}

}  // namespace kavo
