#include "frontend/test_tone.h"
#include "machine/audio.h"
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kavo {
namespace {

// A source that numbers its frames, so order and gaps show.
AudioSink::Source CountingSource() {
  return [n = int16_t{0}](int16_t* out, size_t frames) mutable {
    for (size_t i = 0; i < frames; ++i, ++n) out[2 * i] = out[2 * i + 1] = n;
  };
}

TEST(AudioSinkTest, RendersExactlyTheFramesOfVirtualTime) {
  struct Case {
    uint64_t ns;
    uint64_t frames;
  };
  const Case cases[] = {
      {0, 0},
      {20'833, 0},  // under one frame (20,833.3 ns)
      {20'834, 1},
      {1'000'000'000, 48'000},
      {3'600'000'000'000, 172'800'000},  // an hour does not overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioSink::FramesAt(c.ns), c.frames) << c.ns;
  }
  AudioSink sink;
  uint64_t tapped = 0;
  sink.SetTap([&](std::span<const int16_t> samples) { tapped += samples.size() / 2; });
  for (uint64_t t = 0; t <= 1'000'000'000; t += 7'777'777) sink.Advance(t);
  sink.Advance(1'000'000'000);
  sink.Advance(999'000'000);  // time never runs back
  EXPECT_EQ(sink.frames_rendered(), 48'000u);
  EXPECT_EQ(tapped, 48'000u);
}

TEST(AudioSinkTest, ABatchRendersAheadOfTheClockAndReportsTheLead) {
  AudioSink sink;
  uint64_t sourced = 0;
  sink.SetSource([&](int16_t* out, size_t frames) {
    sourced += frames;
    std::fill(out, out + 2 * frames, int16_t{0});
  });
  EXPECT_FALSE(sink.reports_latency());            // stepped time: heard as rendered
  sink.SetBatch(AudioSink::kRealTimeBatchFrames);  // 4,800 frames, 100 ms
  ASSERT_TRUE(sink.reports_latency());
  struct Step {
    uint64_t ns;
    uint64_t rendered;
    uint64_t latency;
  };
  const Step steps[] = {
      {0, 0, 0},                    // nothing due, nothing rendered
      {4'000'000, 4'800, 4'608},    // 192 frames due: a whole batch
      {99'999'999, 4'800, 1},       // still inside it
      {100'020'834, 9'600, 4'799},  // one frame past it: the next batch
      {400'000'000, 19'200, 0},     // a stall catches up in whole batches
  };
  for (const Step& step : steps) {
    sink.Advance(step.ns);
    EXPECT_EQ(sink.frames_rendered(), step.rendered) << step.ns;
    EXPECT_EQ(sink.output_latency_frames(), step.latency) << step.ns;
  }
  EXPECT_EQ(sourced, 19'200u);
  sink.Flush(401'000'000);  // the end of a recording takes the part batch to the frame
  EXPECT_EQ(sink.frames_rendered(), 19'248u);

  // With a device the device's own latency probe says what is heard, or nothing does.
  AudioSink device;
  device.SetSource(CountingSource());
  device.SetBatch(AudioSink::kRealTimeBatchFrames);
  device.EnableRing(16384, 1000);
  EXPECT_FALSE(device.reports_latency());
  device.Advance(0);  // the lead, a device's batch
  EXPECT_EQ(device.ring_fill_frames(), 1'000u);
  device.SetLatencyProbe([] { return uint64_t{123}; });
  EXPECT_EQ(device.output_latency_frames(), 123u);
}

TEST(AudioSinkTest, MachineClockDrivesTheSinkInSteppedTime) {
  Machine machine;
  uint64_t tapped = 0;
  machine.audio().SetTap([&](std::span<const int16_t> samples) { tapped += samples.size() / 2; });
  while (machine.now_ns() < 500'000'000) machine.Idle();
  EXPECT_EQ(tapped, AudioSink::FramesAt(machine.now_ns()));
}

TEST(AudioSinkTest, RingDeliversInOrderAndPlaysSilenceWhenEmpty) {
  AudioSink sink;
  sink.SetSource(CountingSource());
  sink.EnableRing(4096, 1000);
  sink.Advance(0);  // fills the lead, ahead of the clock
  EXPECT_EQ(sink.ring_fill_frames(), 1000u);

  std::vector<int16_t> out(2 * 600, -1);
  EXPECT_EQ(sink.Pull(out.data(), 600), 600u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2 * 599 + 1], 599);

  EXPECT_EQ(sink.Pull(out.data(), 600), 400u);  // only 400 left: the rest is silence
  EXPECT_EQ(out[0], 600);
  EXPECT_EQ(out[2 * 399], 999);
  EXPECT_EQ(out[2 * 400], 0);
  EXPECT_EQ(out[2 * 599 + 1], 0);
  EXPECT_EQ(sink.underrun_frames(), 200u);

  sink.Advance(0);  // the device drained it: topped up again, continuing the wave
  std::vector<int16_t> next(2);
  sink.Pull(next.data(), 1);
  EXPECT_EQ(next[0], 1000);
}

TEST(AudioSinkTest, RingThatIsNotPulledDropsInsteadOfBlocking) {
  AudioSink sink;
  sink.SetSource(CountingSource());
  sink.EnableRing(1024, 512);
  sink.Advance(0);
  sink.Advance(100'000'000);  // 4,800 frames due, no device pulling
  EXPECT_EQ(sink.frames_rendered(), 4'800u);
  EXPECT_EQ(sink.ring_fill_frames(), 1024u);
  EXPECT_EQ(sink.dropped_frames(), 4'800u - 1024u);
}

TEST(AudioSinkTest, RingMadeAfterTheClockRanStartsAtThePresent) {
  AudioSink sink;
  sink.SetSource(CountingSource());
  sink.EnableRing(16384, 1000);
  sink.Advance(600'000'000);  // the window opened 0.6 s after the machine was made
  EXPECT_EQ(sink.ring_fill_frames(), 1000u);
  EXPECT_EQ(sink.dropped_frames(), 0u);
  sink.Advance(700'000'000);
  EXPECT_EQ(sink.frames_rendered(), 4'800u);  // the tenth of a second since, the lead in it
}

TEST(AudioSinkTest, TestToneHasItsFrequency) {
  AudioSink sink;
  sink.SetSource(MakeTestTone(1000.0, 0.5));
  std::vector<int16_t> left;
  sink.SetTap([&](std::span<const int16_t> samples) {
    for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
  });
  sink.Advance(1'000'000'000);
  ASSERT_EQ(left.size(), 48'000u);
  int rising = 0;
  int16_t peak = 0;
  for (size_t i = 1; i < left.size(); ++i) {
    if (left[i - 1] < 0 && left[i] >= 0) ++rising;
    peak = std::max(peak, left[i]);
  }
  EXPECT_NEAR(rising, 1000, 1);
  EXPECT_NEAR(peak, 16'384, 2);
}

}  // namespace
}  // namespace kavo
