#include "machine/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kavo {
namespace {

// Time on a clock of the test's own: the wait hook moves it to the deadline the machine sleeps
// for, so the test sees when the host wakes and what fires then.
constexpr uint64_t kOrigin = 7'000'000'000;  // the host clock's origin is not 0

template <TimeMode kMode>
class OwnClockTest : public ::testing::Test {
 protected:
  OwnClockTest() : machine(Config()) {
    machine.SetWaitHook([this](uint64_t deadline) {
      wakes.push_back(deadline);
      wall = kOrigin + deadline;
    });
    machine.SetFrameHook([this] {
      frames.push_back(machine.now_ns());
      walls_at_frames.push_back(wall - kOrigin);
    });
  }
  MachineConfig Config() {
    MachineConfig config;
    config.time_mode = kMode;
    config.wall_clock = [this] { return wall; };
    return config;
  }

  uint64_t wall = kOrigin;
  std::vector<uint64_t> wakes, frames, walls_at_frames;
  Machine machine;
};

class RealTimeTest : public OwnClockTest<TimeMode::kRealTime> {
 protected:
  RealTimeTest() {
    machine.Every(
        Machine::kTimerPeriodNs, Machine::kTimerPeriodNs,
        [this] { ticks.push_back(machine.now_ns()); }, Machine::Wake::kWithNextWake);
  }
  std::vector<uint64_t> ticks;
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

// Paced time: what the host does when a headless run follows the wall clock.
using PacedTimeTest = OwnClockTest<TimeMode::kPaced>;

TEST_F(PacedTimeTest, TheHostWakesTenTimesASecondAndTheProgramMeetsEveryFrame) {
  std::vector<size_t> frames_per_idle;
  while (frames.size() < 113) {
    const size_t before = frames.size();
    machine.Idle();
    frames_per_idle.push_back(frames.size() - before);
  }
  // Two seconds of frames, each at its own time and never before the wall clock reached it.
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i], (i + 1) * Machine::kVsyncPeriodNs) << i;
    EXPECT_LE(frames[i], walls_at_frames[i]) << i;
    EXPECT_LT(walls_at_frames[i] - frames[i], Machine::kPacedWakeNs) << i;
  }
  // The program got back control after every frame: none came two to a wait.
  for (size_t i = 0; i < frames_per_idle.size(); ++i) EXPECT_LE(frames_per_idle[i], 1u) << i;
  // The host woke at tenths of a second only, once for each.
  ASSERT_EQ(wakes.size(), 21u);
  for (size_t i = 0; i < wakes.size(); ++i)
    EXPECT_EQ(wakes[i], (i + 1) * Machine::kPacedWakeNs) << i;
}

TEST_F(PacedTimeTest, InstructionsTakeTimeAndAStalledHostSkipsWithoutABurst) {
  while (frames.empty()) machine.Idle();
  machine.AdvanceInstructions(1000);
  EXPECT_EQ(machine.now_ns(), frames[0] + 1000 * Machine::kNsPerInstruction);
  const size_t frames_before = frames.size();
  wall += 2'000'000'000;  // two seconds without the host
  while (frames.size() < frames_before + 3) machine.Idle();
  // The frames after it start within the lag allowed, not two seconds back, and follow one
  // another a retrace apart.
  EXPECT_GE(frames[frames_before] + Machine::kPacedMaxLagNs, wall - kOrigin);
  EXPECT_EQ(frames[frames_before + 2] - frames[frames_before + 1], Machine::kVsyncPeriodNs);
}

}  // namespace
}  // namespace kavo
