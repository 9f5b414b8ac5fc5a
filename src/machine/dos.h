// DOS services (INT 21h) over host directories mapped to drive letters.
#pragma once

#include <cstdint>

namespace kavo {

class Machine;

class Dos {
 public:
  explicit Dos(Machine& machine) : machine_(machine) {}

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace kavo
