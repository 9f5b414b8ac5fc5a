#include "driver/console/voice_pitch.h"

#include <algorithm>
#include <cmath>

namespace kavo::console {
namespace {

// The thresholds sit at this fraction of the recent peak, either side of zero.
constexpr float kHysteresis = 0.3f;
// The thresholds' peak falls by 1/e in this long.
constexpr double kPeakFallSeconds = 0.05;
// A period within this fraction of the newest (a semitone is 6 %) belongs to the same note.
constexpr double kPeriodTolerance = 0.04;

}  // namespace

VoicePitch::VoicePitch(int rate_hz)
    : rate_hz_(rate_hz),
      peak_fall_(static_cast<float>(std::exp(-1.0 / (kPeakFallSeconds * rate_hz)))) {}

void VoicePitch::Reset() { *this = VoicePitch(rate_hz_); }

void VoicePitch::Feed(std::span<const int16_t> stereo) {
  float sum = 0.0f;
  float span_peak = 0.0f;
  const size_t frames = stereo.size() / 2;
  for (size_t i = 0; i < frames; ++i) {
    const float x = (stereo[2 * i] + stereo[2 * i + 1]) * (0.5f / 32768.0f);
    sum += x * x;
    span_peak = std::max(span_peak, std::fabs(x));
    peak_ = std::max(std::fabs(x), peak_ * peak_fall_);
    const float threshold = std::max(kHysteresis * peak_, kSilentRms);
    if (x < -threshold) armed_ = true;
    // A rising crossing of zero, counted once the signal has been below the low threshold since
    // the one before (so that ripple about zero is not), timed where the line between the two
    // samples meets zero.
    if (armed_ && previous_ < 0.0f && x >= 0.0f) {
      crossings_[crossing_count_ % kCrossings] =
          static_cast<double>(samples_ + i) - 1.0 + previous_ / (previous_ - x);
      ++crossing_count_;
      armed_ = false;
    }
    previous_ = x;
  }
  samples_ += frames;
  span_peaks_[spans_++ % kPeakSpans] = span_peak;
  rms_ = frames ? static_cast<float>(std::sqrt(sum / frames)) : 0.0f;
}

float VoicePitch::peak() const { return *std::max_element(span_peaks_.begin(), span_peaks_.end()); }

double VoicePitch::frequency_hz() const {
  if (rms_ < kSilentRms || crossing_count_ < 2) return 0.0;
  // The crossings within the window before the last (at least the one before it) whose periods
  // are the newest period's: a new note's are not averaged with the note's before.
  const double window = kWindowSeconds * rate_hz_;
  const size_t available = std::min(crossing_count_, kCrossings);
  const auto at = [&](size_t back) {
    return crossings_[(crossing_count_ - 1 - back) % kCrossings];
  };
  const double last = at(0);
  const double newest_period = last - at(1);
  size_t periods = 1;
  while (periods + 1 < available && last - at(periods + 1) <= window &&
         std::fabs(at(periods) - at(periods + 1) - newest_period) <=
             kPeriodTolerance * newest_period + 0.5) {
    ++periods;
  }
  const double span = last - at(periods);
  const double period = span / static_cast<double>(periods);
  // A voice whose last crossing is more than two periods old holds no pitch now.
  if (static_cast<double>(samples_) - last > 2.0 * period + 1.0) return 0.0;
  return rate_hz_ / period;
}

int VoicePitch::KeyOf(double hz) {
  if (hz <= 0.0) return -1;
  const long key = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
  return key < 0 || key > 127 ? -1 : static_cast<int>(key);
}

}  // namespace kavo::console
