// The display: graphics planes with the graphic charger, the analog palette, the layers, the
// text layer and the character-generator ROM.
#pragma once

#include <cstdint>

namespace kavo {

class Machine;

class Display {
 public:
  explicit Display(Machine& machine) : machine_(machine) {}
  void Reset() {}

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace kavo
