#include "driver/console/voice_pitch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavo::console {
namespace {

// The thresholds sit at this fraction of the recent peak, either side of zero.
constexpr float kHysteresis = 0.3f;
// The thresholds' peak falls by 1/e in this long.
constexpr double kPeakFallSeconds = 0.05;
// A period within this fraction of the newest (a semitone is 6 %) belongs to the same note.
constexpr double kPeriodTolerance = 0.04;
// A frame's left + right to the voice's sample, their mean at full scale 1.
constexpr float kSumScale = 0.5f / 32768.0f;

}  // namespace

VoicePitch::VoicePitch(int rate_hz) : rate_hz_(rate_hz) {
  for (size_t n = 0; n <= kBlockFrames; ++n) {
    peak_falls_[n] =
        static_cast<float>(std::exp(-static_cast<double>(n) / (kPeakFallSeconds * rate_hz)));
  }
}

void VoicePitch::Reset() { *this = VoicePitch(rate_hz_); }

void VoicePitch::Feed(std::span<const int16_t> stereo) {
  const size_t frames = stereo.size() / 2;
  constexpr size_t kLanes = 8;
  std::array<float, kLanes> squares{};
  int32_t span_top = 0;
  for (size_t at = 0; at < frames; at += kBlockFrames) {
    const size_t n = std::min(kBlockFrames, frames - at);
    const int16_t* in = stereo.data() + 2 * at;
    // A whole block in loops of a fixed count, which the compiler turns into vector code; the
    // zeros after a short one add nothing.
    Block block{};
    block[0] = previous_;
    int32_t* sums = block.data() + 1;
    if (n == kBlockFrames) {
      for (size_t i = 0; i < kBlockFrames; ++i) sums[i] = in[2 * i] + in[2 * i + 1];
    } else {
      for (size_t i = 0; i < n; ++i) sums[i] = in[2 * i] + in[2 * i + 1];
    }
    // The squares in lanes of their own: a sum that needs no reordering to become vector code.
    for (size_t i = 0; i < kBlockFrames; i += kLanes) {
      for (size_t lane = 0; lane < kLanes; ++lane) {
        const auto x = static_cast<float>(sums[i + lane]) * kSumScale;
        squares[lane] += x * x;
      }
    }
    int32_t top = 0;
    for (size_t i = 0; i < kBlockFrames; ++i) top = std::max(top, std::abs(sums[i]));
    span_top = std::max(span_top, top);
    peak_ = std::max(static_cast<float>(top) * kSumScale, peak_ * peak_falls_[n]);
    FindCrossings(block, n);
  }
  span_peaks_[spans_++ % kPeakSpans] = static_cast<float>(span_top) * kSumScale;
  double square_sum = 0.0;
  for (const float lane : squares) square_sum += lane;
  rms_ = frames ? static_cast<float>(std::sqrt(square_sum / static_cast<double>(frames))) : 0.0f;
}

void VoicePitch::FindCrossings(const Block& block, size_t frames) {
  // The low threshold in the sums' scale (a power of two from the samples', so exact).
  const float low = -std::max(kHysteresis * peak_, kSilentRms) / kSumScale;
  // Most blocks hold no rise through zero (silence, a low tone's flat tops): a look at the
  // whole block without a branch settles them.
  int rises = 0, lows = 0;
  for (size_t i = 0; i < kBlockFrames; ++i) {
    rises |= (block[i] < 0) & (block[i + 1] >= 0);
    lows |= static_cast<float>(block[i + 1]) < low;
  }
  bool armed = armed_;
  if (rises) {
    for (size_t i = 1; i <= frames; ++i) {
      const int32_t x = block[i], previous = block[i - 1];
      armed |= static_cast<float>(x) < low;
      // A rising crossing of zero, counted once the signal has been below the low threshold
      // since the one before (so that ripple about zero is not), timed where the line between
      // the two samples meets zero.
      if (armed && previous < 0 && x >= 0) {
        crossings_[crossing_count_ % kCrossings] =
            static_cast<double>(samples_ + i) - 2.0 + previous / static_cast<double>(previous - x);
        ++crossing_count_;
        armed = false;
      }
    }
  } else {
    armed |= lows != 0;
  }
  armed_ = armed;
  previous_ = block[frames];
  samples_ += frames;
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
