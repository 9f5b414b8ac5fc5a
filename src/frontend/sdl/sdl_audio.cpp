#include "frontend/sdl/sdl_audio.h"

#include "machine/audio.h"
#include "machine/wall_clock.h"

namespace kavo {
namespace {

constexpr int kDeviceBufferFrames = 1024;  // about 21 ms
constexpr size_t kRingFrames = 16384;      // about 340 ms

}  // namespace

bool SdlAudioOutput::Open(AudioSink& sink, const std::string& device, std::string& error) {
  Close();
  SDL_AudioSpec want{};
  want.freq = AudioSink::kRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = AudioSink::kChannels;
  want.samples = kDeviceBufferFrames;
  want.callback = &SdlAudioOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device wants.
  device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have, 0);
  if (device_ == 0) {
    error = SDL_GetError();
    return false;
  }
  sink_ = &sink;
  buffer_frames_ = have.samples;
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver ? driver : "";
  last_pull_ns_.store(0);
  // Two device buffers and a frame of the machine (which advances the sink at least once a
  // frame) ahead of the device.
  sink.EnableRing(kRingFrames, size_t(have.samples) * 2 + AudioSink::kRateHz / 50);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudioOutput::Close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);  // waits for a callback in progress
  device_ = 0;
  sink_ = nullptr;
}

void SdlAudioOutput::Callback(void* self_pointer, Uint8* stream, int len) {
  auto* self = static_cast<SdlAudioOutput*>(self_pointer);
  const uint64_t start = SDL_GetPerformanceCounter();
  const size_t frames = size_t(len) / (sizeof(int16_t) * AudioSink::kChannels);
  self->pull_sequence_.fetch_add(1, std::memory_order_acq_rel);
  self->sink_->Pull(reinterpret_cast<int16_t*>(stream), frames);
  self->last_pull_ns_.store(WallNs(), std::memory_order_release);
  self->pull_sequence_.fetch_add(1, std::memory_order_acq_rel);
  const uint64_t ns =
      (SDL_GetPerformanceCounter() - start) * 1'000'000'000 / SDL_GetPerformanceFrequency();
  uint64_t longest = self->longest_ns_.load(std::memory_order_relaxed);
  while (ns > longest && !self->longest_ns_.compare_exchange_weak(longest, ns)) {
  }
  self->callbacks_.fetch_add(1, std::memory_order_relaxed);
}

void SdlAudioOutput::ReadPlayback(uint64_t& ring_fill_frames, uint64_t& last_pull_ns) const {
  // A pull takes microseconds; after a few tries the values read are close enough.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const uint64_t before = pull_sequence_.load(std::memory_order_acquire);
    ring_fill_frames = sink_ ? sink_->ring_fill_frames() : 0;
    last_pull_ns = last_pull_ns_.load(std::memory_order_acquire);
    if (before % 2 == 0 && pull_sequence_.load(std::memory_order_acquire) == before) return;
  }
}

}  // namespace kavo
