#include "machine/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kavo {
namespace {

// Real time on a clock of the test's own: the wait hook moves it to the deadline the machine
// sleeps for, so the test sees when the host wakes and what fires then.
class RealTimeTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kOrigin = 7'000'000'000;  // the host clock's origin is not 0

  RealTimeTest() : machine(Config()) {
    machine.SetWaitHook([this](uint64_t deadline) {
      wakes.push_back(deadline);
      wall = kOrigin + deadline;
    });
    machine.SetFrameHook([this] { frames.push_back(machine.now_ns()); });
    machine.Every(
        Machine::kTimerPeriodNs, Machine::kTimerPeriodNs,
        [this] { ticks.push_back(machine.now_ns()); }, Machine::Wake::kWithNextWake);
  }
  MachineConfig Config() {
    MachineConfig config;
    config.time_mode = TimeMode::kRealTime;
    config.wall_clock = [this] { return wall; };
    return config;
  }

  uint64_t wall = kOrigin;
  std::vector<uint64_t> wakes, frames, ticks;
  Machine machine;
};

TEST_F(RealTimeTest, TheHostWakesAtRetracesAndEventsBetweenFireAtTheirOwnTimes) {
  while (frames.size() < 56) machine.Idle();
  // Each wake was a retrace; the 120 Hz events between came with it, none lost or doubled,
  // each seeing its own time.
  ASSERT_EQ(wakes.size(), 56u);
  for (size_t i = 0; i < wakes.size(); ++i) {
    EXPECT_EQ(wakes[i], (i + 1) * Machine::kVsyncPeriodNs) << i;
    EXPECT_EQ(frames[i], wakes[i]) << i;
  }
  ASSERT_EQ(ticks.size(), 56 * Machine::kVsyncPeriodNs / Machine::kTimerPeriodNs);
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i], (i + 1) * Machine::kTimerPeriodNs) << i;
  }
}

TEST_F(RealTimeTest, AHostThatStalledCatchesUpWithoutABurst) {
  machine.Idle();
  const size_t ticks_before = ticks.size();
  const size_t frames_before = frames.size();
  wall += 2'000'000'000;  // two seconds without the host
  machine.Poll();
  // Only the last two retraces' worth fire, not 240 ticks and 113 retraces at once.
  EXPECT_LE(ticks.size() - ticks_before, 6u);
  EXPECT_LE(frames.size() - frames_before, 3u);
  EXPECT_EQ(machine.now_ns(), wall - kOrigin);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_LT(ticks[i - 1], ticks[i]) << i;
}

}  // namespace
}  // namespace kavo
