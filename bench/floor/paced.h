// The floors' pace, as headless real time renders: woken every `batch` frames' time, each wake
// rendering the 48 kHz frames due since the start, in renders of at most `batch` frames.
// render(frames) renders that many and returns the sum of their samples, which is printed, so
// that nothing of the sound is optimised away.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace kavo::bench {

template <class Render>
void RenderPaced(size_t batch, double seconds, Render&& render) {
  constexpr int kRateHz = 48'000;
  const auto start = std::chrono::steady_clock::now();
  uint64_t rendered = 0;
  double checksum = 0;
  for (;;) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed >= seconds) break;
    const auto due = static_cast<uint64_t>(elapsed * kRateHz);
    while (rendered < due) {
      const size_t frames = static_cast<size_t>(std::min<uint64_t>(batch, due - rendered));
      checksum += render(frames);
      rendered += frames;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 * batch / kRateHz));
  }
  std::printf("%llu frames, sum %.3f\n", static_cast<unsigned long long>(rendered), checksum);
}

}  // namespace kavo::bench
