// The machine the program runs on. The program keeps its design's shape (free functions over
// one global state record), so it reaches its machine through this one pointer, which the
// launcher or a test fixture sets.
#pragma once

#include <cassert>

#include "machine/machine.h"

namespace kavo {

inline Machine*& CurrentMachine() {
  static Machine* machine = nullptr;
  return machine;
}
inline void AttachMachine(Machine* machine) { CurrentMachine() = machine; }
inline Machine& TheMachine() {
  assert(CurrentMachine() != nullptr);
  return *CurrentMachine();
}

}  // namespace kavo
