// The host's monotonic clock, for what follows real time: the machine in real-time mode and the
// window's waits. Devices never read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <time.h>

namespace kavo {

inline uint64_t WallNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The same clock as the kernel last updated it (to a few milliseconds): for limits of seconds,
// read on every module call, where reading the clock itself would cost more than the call.
inline uint64_t CoarseWallNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace kavo
