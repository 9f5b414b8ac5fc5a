// How far the listener is behind the sound the machine has rendered, from what the window knows
// of its audio path: the ring's fill, the device buffer SDL gave it and how much of the last one
// has played since the device took it, what SDL's audio driver keeps beyond that, the user's
// offset, and when the next picture is on the screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavo {

struct AudioPath {
  uint64_t ring_fill_frames = 0;      // rendered, not yet taken by the device
  uint64_t device_buffer_frames = 0;  // the buffer the device takes at a time
  uint64_t since_pull_frames = 0;     // host time since the device took the last buffer
  uint64_t driver_frames = 0;         // what the audio driver buffers after the device buffer
  int64_t user_offset_frames = 0;     // --audio-latency
  uint64_t until_shown_frames = 0;    // from now to the middle of the next picture's showing
};

// Frames from the last one rendered back to the one heard while the next picture is shown; 0
// when the picture cannot be late enough.
uint64_t OutputLatencyFrames(const AudioPath& path);

// What SDL's audio driver of that name holds after the device buffer it fills. The disk and
// dummy drivers write or drop each buffer at once; a driver of a real device hands it to a
// device or sound server still playing the one before, counted as one more buffer. SDL 2
// reports nothing more of a device: a sound server's own delay is the user offset's to give.
uint64_t DriverBufferFrames(std::string_view driver, uint64_t device_buffer_frames);

// When the window's pictures reach the screen, as measured: how long after its retrace a
// picture is shown (composing and presenting take their time; a software renderer under load,
// a frame or more) and how long it stays before the next, both smoothed.
class ShowTiming {
 public:
  ShowTiming();
  void Shown(uint64_t after_retrace_ns, uint64_t shown_ns);
  uint64_t after_retrace_ns() const { return after_retrace_ns_; }
  uint64_t interval_ns() const { return interval_ns_; }

 private:
  uint64_t after_retrace_ns_ = 0;
  uint64_t interval_ns_;
  uint64_t last_shown_ns_ = 0;
};

class SdlAudioOutput;

// The latency of an open output now, for a picture drawn at machine_now_ns, with the user's
// offset.
uint64_t MeasuredOutputLatency(const SdlAudioOutput& audio, uint64_t machine_now_ns,
                               const ShowTiming& show, int offset_ms);

}  // namespace kavo
