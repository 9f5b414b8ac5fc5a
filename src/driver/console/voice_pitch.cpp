#include "driver/console/voice_pitch.h"

#include <algorithm>
#include <bit>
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

// Whether every sample is 0, in blocks of a fixed count that the compiler turns into vector code.
bool IsSilence(std::span<const int16_t> samples) {
  constexpr size_t kBlock = 32;
  int any = 0;
  size_t i = 0;
  for (; i + kBlock <= samples.size(); i += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) any |= samples[i + k];
  }
  for (; i < samples.size(); ++i) any |= samples[i];
  return any == 0;
}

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
  if (previous_ >= 0 && IsSilence(stereo)) {
    // Silence after a sample at or above zero (a voice at rest) holds no crossing: only the
    // peak falls, as over each block of sound.
    for (size_t at = 0; at < frames; at += kBlockFrames) {
      peak_ *= peak_falls_[std::min(kBlockFrames, frames - at)];
    }
    samples_ += frames;
    previous_ = 0;
    span_peaks_[spans_++ % kPeakSpans] = 0.0f;
    rms_ = 0.0f;
    return;
  }
  const size_t padded = (frames + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
  // Each frame's left + right after the frame before, whole blocks in loops of a fixed count
  // (which the compiler turns into vector code), zeros after the last frame.
  sums_.resize(std::max(sums_.size(), padded + 1));
  sums_[0] = previous_;
  int32_t* sums = sums_.data() + 1;
  const int16_t* in = stereo.data();
  const size_t whole = frames / kBlockFrames * kBlockFrames;
  for (size_t at = 0; at < whole; at += kBlockFrames) {
    const int16_t* from = in + 2 * at;
    int32_t* to = sums + at;
    for (size_t i = 0; i < kBlockFrames; ++i) to[i] = from[2 * i] + from[2 * i + 1];
  }
  for (size_t i = whole; i < padded; ++i) sums[i] = i < frames ? in[2 * i] + in[2 * i + 1] : 0;
  // The squares in lanes of their own: a sum that needs no reordering to become vector code.
  constexpr size_t kLanes = 8;
  std::array<float, kLanes> squares{};
  for (size_t at = 0; at < padded; at += kLanes) {
    for (size_t lane = 0; lane < kLanes; ++lane) {
      const auto x = static_cast<float>(sums[at + lane]) * kSumScale;
      squares[lane] += x * x;
    }
  }
  int32_t span_top = 0;
  for (size_t at = 0; at < padded; at += kBlockFrames) {
    const int32_t* block = sums + at;
    int32_t top = 0;
    for (size_t i = 0; i < kBlockFrames; ++i) top = std::max(top, std::abs(block[i]));
    span_top = std::max(span_top, top);
    const size_t n = std::min(kBlockFrames, frames - at);
    peak_ = std::max(static_cast<float>(top) * kSumScale, peak_ * peak_falls_[n]);
    FindCrossings(block - 1, n);
  }
  previous_ = sums_[frames];
  span_peaks_[spans_++ % kPeakSpans] = static_cast<float>(span_top) * kSumScale;
  double square_sum = 0.0;
  for (const float lane : squares) square_sum += lane;
  rms_ = frames ? static_cast<float>(std::sqrt(square_sum / static_cast<double>(frames))) : 0.0f;
}

void VoicePitch::FindCrossings(const int32_t* block, size_t frames) {
  // The low threshold in the sums' scale (a power of two from the samples', so exact).
  const float low = -std::max(kHysteresis * peak_, kSilentRms) / kSumScale;
  // Bit i for frame i of the block: a rise through zero into it, and a sample below the low
  // threshold; found without a branch, in vector code.
  static constexpr auto kBits = [] {
    std::array<uint32_t, kBlockFrames> bits{};
    for (size_t i = 0; i < kBlockFrames; ++i) bits[i] = 1u << i;
    return bits;
  }();
  uint32_t rises = 0, lows = 0;
  for (size_t i = 0; i < kBlockFrames; ++i) {
    const uint32_t rise = (block[i] < 0) & (block[i + 1] >= 0);
    const uint32_t below = static_cast<float>(block[i + 1]) < low;
    rises |= kBits[i] & -rise;
    lows |= kBits[i] & -below;
  }
  if (frames < kBlockFrames) rises &= (1u << frames) - 1;
  // A rising crossing of zero, counted once the signal has been below the low threshold since
  // the one before (so that ripple about zero is not), timed where the line between the two
  // samples meets zero.
  bool armed = armed_;
  for (; rises; rises &= rises - 1) {
    const int i = std::countr_zero(rises);
    const uint32_t before = (1u << i) - 1;
    if (armed || (lows & before)) {
      const double previous = block[i], x = block[i + 1];
      crossings_[crossing_count_ % kCrossings] =
          static_cast<double>(samples_ + static_cast<uint64_t>(i)) - 1.0 +
          previous / (previous - x);
      ++crossing_count_;
    }
    armed = false;
    lows &= ~before;
  }
  armed_ = armed || lows != 0;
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
