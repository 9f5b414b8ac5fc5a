// The audio sink: what a native sound service renders, 16-bit stereo at 48 kHz.
#pragma once

#include <cstdint>

namespace kavo {

class AudioSink {
 public:
  static constexpr int kRateHz = 48000;
};

}  // namespace kavo
