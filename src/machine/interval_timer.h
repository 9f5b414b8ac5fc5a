// The bus-mouse interface's interval timer, which programs use as a 120 Hz clock: port C bit 4
// masks its interrupt, and the rate port divides 120 Hz by 1, 2, 4 or 8.
#pragma once

#include "machine/ports.h"

#include <cstdint>

namespace kavo {

class IntervalTimer {
 public:
  void MapPorts(PortBus& bus);
  // One 120 Hz period has passed: whether the timer raises its interrupt now.
  bool Tick();

 private:
  struct State {
    bool enabled = false;
    uint8_t rate = 0;  // 0 = 120 Hz, 1 = 60, 2 = 30, 3 = 15
    unsigned phase = 0;
  };
  State state_;
};

}  // namespace kavo
