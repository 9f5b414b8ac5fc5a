// The machine's sound on an SDL audio device: the device's thread pulls from the sink's ring
// and never waits on the machine; what is missing plays as silence.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace kavo {

class AudioSink;

class SdlAudioOutput {
 public:
  SdlAudioOutput() = default;
  ~SdlAudioOutput() { Close(); }
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  // Opens the named device (empty: the default) at 48 kHz 16-bit stereo, gives the sink a ring
  // sized for it and starts playing. SDL's audio subsystem must be initialised. False with a
  // message on failure.
  bool Open(AudioSink& sink, const std::string& device, std::string& error);
  void Close();
  bool is_open() const { return device_ != 0; }

  uint64_t callbacks() const { return callbacks_.load(std::memory_order_relaxed); }
  // The longest a callback took, in nanoseconds of the host's clock.
  uint64_t longest_callback_ns() const { return longest_ns_.load(std::memory_order_relaxed); }
  int device_buffer_frames() const { return buffer_frames_; }
  // SDL's audio driver ("alsa", "pulseaudio", "disk", ...).
  const std::string& driver() const { return driver_; }
  // The ring's fill and the host time (steady clock, ns) at which the device took its last
  // buffer, read together; the time is 0 before the first.
  void ReadPlayback(uint64_t& ring_fill_frames, uint64_t& last_pull_ns) const;

 private:
  static void Callback(void* self, Uint8* stream, int len);

  SDL_AudioDeviceID device_ = 0;
  AudioSink* sink_ = nullptr;
  int buffer_frames_ = 0;
  std::string driver_;
  // Odd while the device is taking a buffer: a reader retries (a sequence lock).
  std::atomic<uint64_t> pull_sequence_{0};
  std::atomic<uint64_t> last_pull_ns_{0};
  std::atomic<uint64_t> callbacks_{0};
  std::atomic<uint64_t> longest_ns_{0};
};

}  // namespace kavo
