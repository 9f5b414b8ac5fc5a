// The audio sink: a native sound service renders into it, 16-bit stereo at 48 kHz, in virtual
// time. (Interface agreed; the sink is being built.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kavo {

class AudioSink {
 public:
  static constexpr int kRateHz = 48000;
  // Renders `frames` stereo frames, interleaved left/right, into out.
  using Source = std::function<void(int16_t* out, size_t frames)>;

  void SetSource(Source source) { source_ = std::move(source); }
  // The machine's clock has reached now_ns: render up to it.
  void Advance(uint64_t) {}

 private:
  Source source_;
};

}  // namespace kavo
