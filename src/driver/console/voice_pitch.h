// A voice's level and pitch from its sound alone, for chips whose library reports neither: the
// level is the signal's RMS, and the pitch its rising zero crossings (with hysteresis, so a
// square's ripple or a wave's small steps are not counted), timed between samples and averaged
// over the latest crossings. Fed a voice rendered on its own, a span at a time, and worked
// through a block of frames at a time in vector code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kavo::console {

class VoicePitch {
 public:
  // Below this RMS (of full scale) the voice is silent: no level and no key.
  static constexpr float kSilentRms = 0.002f;
  // The crossings a pitch is averaged over reach back this far (and at least one period).
  static constexpr double kWindowSeconds = 0.04;

  explicit VoicePitch(int rate_hz);

  void Reset();
  // Interleaved 16-bit stereo frames that follow those before; the voice is their mean.
  void Feed(std::span<const int16_t> stereo);
  // The RMS of the last span, 0 to about 1.
  float rms() const { return rms_; }
  // The highest absolute sample of the last kPeakSpans spans: a held tone's full height as soon
  // as it has a pitch (one period), however its period falls across the spans.
  float peak() const;
  // The pitch at the end of the last span in Hz, 0 when the voice is silent or holds no pitch.
  double frequency_hz() const;
  // The nearest MIDI key to a frequency (0 to 127), -1 for none.
  static int KeyOf(double hz);

 private:
  static constexpr size_t kCrossings = 64;
  static constexpr size_t kPeakSpans = 8;
  // Frames whose thresholds come from one value of the peak (the highest of the block, or the
  // peak before it fallen over the block), so that only the rises through zero are followed one
  // by one. Bits of a mask.
  static constexpr size_t kBlockFrames = 16;
  // From block[1], a block's frames (each left + right, zeros after a short one); block[0] the
  // frame before.
  void FindCrossings(const int32_t* block, size_t frames);

  int rate_hz_;
  std::array<float, kBlockFrames + 1> peak_falls_{};  // the peak's fall over 0 to 16 samples
  uint64_t samples_ = 0;                              // fed so far
  bool armed_ = false;         // below the low threshold since the last crossing
  int32_t previous_ = 0;       // the last frame's left + right
  std::vector<int32_t> sums_;  // the span's, after previous_
  float peak_ = 0.0f;          // a decaying peak of the signal, for the thresholds
  float rms_ = 0.0f;
  std::array<float, kPeakSpans> span_peaks_{};  // a ring
  size_t spans_ = 0;
  std::array<double, kCrossings> crossings_{};  // in samples, a ring
  size_t crossing_count_ = 0;
};

}  // namespace kavo::console
