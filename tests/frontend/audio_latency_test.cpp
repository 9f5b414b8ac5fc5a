// The window's output latency: what lies between the last frame rendered and the one heard
// while the next picture is on the screen.
#include "frontend/sdl/audio_latency.h"

#include "machine/machine.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kavo {
namespace {

TEST(AudioLatencyTest, FramesBetweenTheLastRenderedAndTheOneHeard) {
  struct Case {
    std::string_view name;
    AudioPath path;
    uint64_t frames;
  };
  const Case cases[] = {
      // ring fill, device buffer, since the pull, driver, user offset, until shown
      {"just after a pull: the ring and the whole buffer", {3008, 1024, 0, 0, 0, 0}, 4032},
      {"half the buffer played", {3008, 1024, 512, 0, 0, 0}, 3520},
      {"a late pull: never more than the buffer played", {2000, 1024, 5000, 0, 0, 0}, 2000},
      {"a sound server's buffer", {3008, 1024, 512, 1024, 0, 0}, 4544},
      {"the user's offset, either way", {3008, 1024, 512, 0, -1000, 0}, 2520},
      {"the picture shows later", {3008, 1024, 512, 0, 0, 1300}, 2220},
      {"a picture cannot be later than the sound", {100, 1024, 1024, 0, -4800, 850}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OutputLatencyFrames(c.path), c.frames);
  }
  EXPECT_EQ(DriverBufferFrames("disk", 1024), 0u);
  EXPECT_EQ(DriverBufferFrames("dummy", 1024), 0u);
  EXPECT_EQ(DriverBufferFrames("pulseaudio", 1024), 1024u);
  EXPECT_EQ(DriverBufferFrames("alsa", 512), 512u);
}

TEST(AudioLatencyTest, ShowTimingFollowsPicturesInARow) {
  constexpr uint64_t kPeriod = Machine::kVsyncPeriodNs;
  ShowTiming show;
  EXPECT_EQ(show.interval_ns(), kPeriod);
  uint64_t t = 1'000'000'000;
  for (int i = 0; i < 100; ++i) show.Shown(5'000'000, t += 2 * kPeriod);  // every other retrace
  EXPECT_NEAR(static_cast<double>(show.after_retrace_ns()), 5e6, 1e5);
  EXPECT_NEAR(static_cast<double>(show.interval_ns()), 2.0 * kPeriod, 1e5);
  show.Shown(5'000'000, t += 100 * kPeriod);  // a still screen in between tells nothing
  EXPECT_NEAR(static_cast<double>(show.interval_ns()), 2.0 * kPeriod, 1e5);
}

}  // namespace
}  // namespace kavo
