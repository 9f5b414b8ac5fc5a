// The far heap: paragraph-aligned blocks inside machine memory. A block's data begins at
// segment:0004; the 4 bytes at segment:0000 hold its header (paragraph count, in-use mark).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "machine/memory.h"

namespace kavo {

class FarHeap {
 public:
  FarHeap(Memory& memory, uint16_t first_seg, uint16_t end_seg);

  // Null on failure.
  FarPtr Allocate(uint32_t bytes);
  // Shrinks (or grows in place when the paragraphs after it are free). Keeps the address.
  bool Resize(FarPtr block, uint32_t bytes);
  void Free(FarPtr block);

  // Limits the arena to this many bytes from its start, so that tests can make a given
  // allocation fail. Blocks already handed out are kept.
  void SetArenaSize(uint32_t bytes);
  // Makes the n-th allocation from now on fail (1 = the next one); 0 turns this off.
  void FailAllocation(unsigned n) { fail_countdown_ = n; }

  uint32_t BlockBytes(FarPtr block) const;  // usable bytes of a block, 0 if not a block
  size_t BlockCount() const { return blocks_.size(); }
  uint32_t FreeBytes() const;

 private:
  static uint16_t ParagraphsFor(uint32_t bytes) {
    return static_cast<uint16_t>((bytes + 4 + 15) / 16);
  }
  void WriteHeader(uint16_t seg, uint16_t paragraphs, bool used);
  std::optional<uint16_t> FindFree(uint16_t paragraphs) const;

  Memory& memory_;
  uint16_t first_seg_;
  uint16_t end_seg_;
  std::map<uint16_t, uint16_t> blocks_;  // segment -> paragraphs, in address order
  unsigned fail_countdown_ = 0;
};

}  // namespace kavo
