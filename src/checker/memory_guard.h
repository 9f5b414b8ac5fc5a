// Finds what a module call wrote outside the memory it may write: a copy of the machine's
// whole address space before the call, compared with it afterwards.
#pragma once

#include "machine/memory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavo::checker {

class MemoryGuard {
 public:
  explicit MemoryGuard(const Memory& memory) : memory_(memory), before_(Memory::kSize) {}

  // Memory the module may write (its image, its buffers, the records given to it, the stack).
  void Allow(FarPtr at, uint32_t bytes);
  void ClearAllowed() { allowed_.clear(); }
  // A name for reports of writes there ("AppState", "ModuleShared's host field work1").
  void Name(FarPtr at, uint32_t bytes, std::string name);

  void Snapshot();

  struct Scribble {
    uint32_t bytes = 0;  // bytes changed outside the allowed memory
    std::string first;   // "0000:0100 (the interrupt vector table)"
  };
  std::optional<Scribble> Compare() const;

  // Where an address lies, for reports: "1234:0056 (module image offset 0056h)".
  std::string Describe(FarPtr at) const;

 private:
  struct Range {
    uint32_t begin;
    uint32_t end;
    uint16_t seg;
    std::string name;
  };
  bool Allowed(uint32_t linear) const;
  std::string DescribeLinear(uint32_t linear) const;

  const Memory& memory_;
  std::vector<uint8_t> before_;
  std::vector<Range> allowed_;
  std::vector<Range> names_;
};

}  // namespace kavo::checker
