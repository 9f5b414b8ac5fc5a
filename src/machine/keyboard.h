// The keyboard BIOS (INT 18h): key buffer, shift state and key-group state.
#pragma once

#include <cstdint>

namespace kavo {

class Machine;

class Keyboard {
 public:
  explicit Keyboard(Machine& machine) : machine_(machine) {}

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace kavo
