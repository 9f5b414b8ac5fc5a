// The host's monotonic clock, for what follows real time: the machine in real-time mode and the
// window's waits. Devices never read it.
#pragma once

#include <chrono>
#include <cstdint>

namespace kavo {

inline uint64_t WallNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace kavo
