// The play state every back end keeps: playing or stopped, pause, fast forward, and the fade
// out with its gain. A plain record: each back end holds it under its own lock.
#pragma once

#include "driver/backend.h"

#include <algorithm>
#include <mutex>

namespace kavo {

struct PlayTransport {
  PlayState state = PlayState::kStopped;
  bool paused = false;
  bool fast_forward = false;
  bool fading = false;
  float fade_gain = 1.0f;
  float fade_step = 0.0f;  // gain lost per frame while fading

  // A song starts (or starts again): playing, at full gain, nothing held.
  void Start(bool playing) {
    *this = {};
    state = playing ? PlayState::kPlaying : PlayState::kStopped;
  }
  void SetPaused(bool on) {
    if (state == PlayState::kPlaying) paused = on;
  }
  void TogglePause() { SetPaused(!paused); }
  // A fade to silence over seconds; a fade under way goes on as it was.
  void FadeOut(double seconds) {
    if (state != PlayState::kPlaying || fading) return;
    fading = true;
    fade_step = static_cast<float>(1.0 / std::max(seconds * Backend::kRateHz, 1.0));
  }
  // The gain of the next frame, the fade moved on by it.
  float NextGain() {
    const float gain = fade_gain;
    if (fading) fade_gain = std::max(0.0f, fade_gain - fade_step);
    return gain;
  }
  // A fade that has reached silence ends the music; true once, when it does.
  bool FadeEnded() {
    if (!fading || fade_gain > 0.0f) return false;
    fading = false;
    state = PlayState::kStopped;
    return true;
  }
  bool running() const { return state == PlayState::kPlaying && !paused; }
  void Report(PlayerStatus& s) const {
    s.state = state;
    s.paused = paused;
    s.fading = fading;
    s.fast_forward = fast_forward;
  }
};

// A back end whose play state is a PlayTransport under the back end's one lock: pause and fade
// out are the same for every family.
class TransportBackend : public Backend {
 public:
  void SetPaused(bool paused) final {
    std::lock_guard lock(mutex_);
    transport_.SetPaused(paused);
  }
  void TogglePause() final {
    std::lock_guard lock(mutex_);
    transport_.TogglePause();
  }
  void FadeOut(double seconds) final {
    std::lock_guard lock(mutex_);
    transport_.FadeOut(seconds);
  }

 protected:
  mutable std::mutex mutex_;
  PlayTransport transport_;
};

}  // namespace kavo
