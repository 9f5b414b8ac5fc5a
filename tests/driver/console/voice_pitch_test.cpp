// The pitch and level found in a voice's sound do not depend on how the sound is split into the
// spans it is fed in: crossings on the edges of spans and of the analysis' blocks are timed as
// those within them, a short span's end holds no crossing of its own, and silence leaves nothing
// behind.
#include "driver/console/voice_pitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kavo::console::test {
namespace {

constexpr int kRateHz = 16000;

// A sine at 0.3 of full scale, the same on both sides.
std::vector<int16_t> Tone(double hz, double seconds) {
  std::vector<int16_t> stereo(static_cast<size_t>(seconds * kRateHz) * 2);
  for (size_t i = 0; i < stereo.size() / 2; ++i) {
    const double x = 0.3 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRateHz);
    stereo[2 * i] = stereo[2 * i + 1] = static_cast<int16_t>(std::lround(x * 32767.0));
  }
  return stereo;
}

void FeedInSpans(VoicePitch& pitch, const std::vector<int16_t>& stereo, size_t span_frames) {
  for (size_t at = 0; at < stereo.size() / 2; at += span_frames) {
    const size_t n = std::min(span_frames, stereo.size() / 2 - at);
    pitch.Feed(std::span<const int16_t>(stereo.data() + 2 * at, 2 * n));
  }
}

TEST(VoicePitchTest, ToneAndSilenceAreFoundHoweverTheSoundIsSplit) {
  for (const double hz : {110.0, 440.0, 1760.0, 3951.1}) {
    const std::vector<int16_t> tone = Tone(hz, 0.2), silence(kRateHz / 10 * 2, 0);
    for (const size_t span : {1, 5, 16, 17, 85, 1024}) {
      SCOPED_TRACE(testing::Message() << hz << " Hz in spans of " << span);
      VoicePitch pitch(kRateHz);
      FeedInSpans(pitch, tone, span);
      EXPECT_NEAR(pitch.frequency_hz() / hz, 1.0, 0.005);
      EXPECT_EQ(VoicePitch::KeyOf(pitch.frequency_hz()), VoicePitch::KeyOf(hz));
      if (span == 1024) {  // whole periods in the last span
        EXPECT_NEAR(pitch.rms(), 0.3 / std::numbers::sqrt2, 0.01);
        EXPECT_NEAR(pitch.peak(), 0.3, 0.01);
      }
      FeedInSpans(pitch, silence, span);
      EXPECT_EQ(pitch.rms(), 0.0f);
      EXPECT_EQ(pitch.frequency_hz(), 0.0);
      FeedInSpans(pitch, tone, span);
      EXPECT_NEAR(pitch.frequency_hz() / hz, 1.0, 0.005) << "the tone again";
    }
  }
}

}  // namespace
}  // namespace kavo::console::test
