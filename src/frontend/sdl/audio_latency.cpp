#include "frontend/sdl/audio_latency.h"

#include "frontend/sdl/sdl_audio.h"
#include "machine/audio.h"
#include "machine/machine.h"
#include "machine/wall_clock.h"

#include <algorithm>

namespace kavo {

uint64_t OutputLatencyFrames(const AudioPath& p) {
  // The device took its last buffer since_pull_frames ago and plays it from then on.
  const int64_t latency =
      static_cast<int64_t>(p.ring_fill_frames + p.device_buffer_frames -
                           std::min(p.since_pull_frames, p.device_buffer_frames) +
                           p.driver_frames) +
      p.user_offset_frames - static_cast<int64_t>(p.until_shown_frames);
  return latency > 0 ? static_cast<uint64_t>(latency) : 0;
}

uint64_t DriverBufferFrames(std::string_view driver, uint64_t device_buffer_frames) {
  return driver == "disk" || driver == "dummy" ? 0 : device_buffer_frames;
}

ShowTiming::ShowTiming() : interval_ns_(Machine::kVsyncPeriodNs) {}

void ShowTiming::Shown(uint64_t after_retrace_ns, uint64_t shown_ns) {
  after_retrace_ns_ = (after_retrace_ns_ * 7 + after_retrace_ns) / 8;
  // A still screen is not shown again: only pictures in a row tell how long one stays.
  const uint64_t interval = shown_ns - last_shown_ns_;
  if (last_shown_ns_ != 0 && interval <= 4 * Machine::kVsyncPeriodNs) {
    interval_ns_ = (interval_ns_ * 7 + interval) / 8;
  }
  last_shown_ns_ = shown_ns;
}

uint64_t MeasuredOutputLatency(const SdlAudioOutput& audio, uint64_t machine_now_ns,
                               const ShowTiming& show, int offset_ms) {
  AudioPath path;
  uint64_t last_pull_ns = 0;
  audio.ReadPlayback(path.ring_fill_frames, last_pull_ns);
  path.device_buffer_frames = static_cast<uint64_t>(audio.device_buffer_frames());
  const uint64_t host_ns = WallNs();
  if (last_pull_ns != 0 && host_ns > last_pull_ns) {
    path.since_pull_frames = AudioSink::FramesAt(host_ns - last_pull_ns);
  }
  path.driver_frames = DriverBufferFrames(audio.driver(), path.device_buffer_frames);
  path.user_offset_frames = int64_t{offset_ms} * AudioSink::kRateHz / 1000;
  // What is drawn now is shown after the next retrace, until the next picture: aim at the
  // middle.
  const uint64_t period = Machine::kVsyncPeriodNs;
  path.until_shown_frames = AudioSink::FramesAt(period - machine_now_ns % period +
                                                show.after_retrace_ns() + show.interval_ns() / 2);
  return OutputLatencyFrames(path);
}

}  // namespace kavo
