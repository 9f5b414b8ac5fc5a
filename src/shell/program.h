// The machine the program runs on. The program keeps its design's shape (free functions over
// one global state record), so it reaches its machine through this one pointer, which the
// launcher or a test fixture sets.
#pragma once

#include "machine/machine.h"

#include <cassert>
#include <vector>

namespace kavo {

// Program state in static storage (handler state, the register block, counters) registers a
// reset here, so that every newly attached machine starts the program afresh.
using ProgramReset = void (*)();
inline std::vector<ProgramReset>& ProgramResets() {
  static std::vector<ProgramReset> resets;
  return resets;
}
struct RegisterProgramReset {
  explicit RegisterProgramReset(ProgramReset reset) { ProgramResets().push_back(reset); }
};

inline Machine*& CurrentMachine() {
  static Machine* machine = nullptr;
  return machine;
}
inline void AttachMachine(Machine* machine) {
  CurrentMachine() = machine;
  for (ProgramReset reset : ProgramResets()) reset();
}
inline Machine& TheMachine() {
  assert(CurrentMachine() != nullptr);
  return *CurrentMachine();
}

}  // namespace kavo
