#include "frontend/sdl/sdl_audio.h"

#include "frontend/test_tone.h"
#include "machine/audio.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavo {
namespace {

// SDL's dummy audio driver runs the callback on its own thread at the device's pace.
class SdlAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
  // Waits (on the device's thread, not on a clock of ours) until it has called back n times.
  bool WaitForCallbacks(const SdlAudioOutput& out, uint64_t n) {
    for (int i = 0; i < 500 && out.callbacks() < n; ++i) SDL_Delay(10);
    return out.callbacks() >= n;
  }
};

TEST_F(SdlAudioTest, CallbacksGoOnWhileTheMachineIsStalled) {
  AudioSink sink;
  sink.SetSource(MakeTestTone(440));
  SdlAudioOutput out;
  std::string error;
  ASSERT_TRUE(out.Open(sink, "", error)) << error;
  // This thread is the machine: it renders once and then does nothing. The device keeps
  // calling back and plays silence once the ring is empty.
  sink.Advance(0);
  const size_t lead = sink.ring_fill_frames();
  EXPECT_GT(lead, size_t(out.device_buffer_frames()));
  ASSERT_TRUE(WaitForCallbacks(out, 8));
  EXPECT_EQ(sink.ring_fill_frames(), 0u);
  EXPECT_GT(sink.underrun_frames(), 0u);
  out.Close();
  const uint64_t after_close = out.callbacks();
  SDL_Delay(50);
  EXPECT_EQ(out.callbacks(), after_close);
}

}  // namespace
}  // namespace kavo
