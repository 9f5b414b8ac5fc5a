#include "frontend/test_tone.h"

#include <cmath>
#include <numbers>

namespace kavo {

AudioSink::Source MakeTestTone(double frequency_hz, double amplitude) {
  const double step = 2 * std::numbers::pi * frequency_hz / AudioSink::kRateHz;
  const double scale = 32767.0 * amplitude;
  // The phase is a frame count, so the wave does not drift over long runs.
  return [step, scale, frame = uint64_t{0}](int16_t* out, size_t frames) mutable {
    for (size_t i = 0; i < frames; ++i, ++frame) {
      const auto v = static_cast<int16_t>(std::lround(scale * std::sin(step * double(frame))));
      out[2 * i] = v;
      out[2 * i + 1] = v;
    }
  };
}

}  // namespace kavo
