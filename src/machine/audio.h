// The audio sink: a native sound service renders into it, 16-bit stereo at 48 kHz, as the
// machine's clock advances. What is rendered goes to a tap (a WAV file, in virtual time) and,
// for a sound device, into a ring that the device's own thread pulls from without ever waiting
// on the machine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kavo {

class AudioSink {
 public:
  static constexpr int kRateHz = 48000;
  static constexpr int kChannels = 2;
  // Frames rendered by one call of the source at most.
  static constexpr size_t kBlockFrames = 1024;
  // In real time sound is rendered ahead, a tenth of a second at a time: work that comes just
  // after the host wakes runs several times slower than the same work done at length (a
  // synthesiser rendering 18 ms at each of 56 wake-ups a second costs two and a half times what
  // it costs in batches of 100 ms), so the source is called at length, rarely. Stepped time
  // renders to the frame, as the recordings of the tests expect.
  static constexpr size_t kRealTimeBatchFrames = kRateHz / 10;
  // With a sound device a batch is the ring's lead (two device buffers and a frame, 63 ms): as
  // long as the latency the device needs allows, so that the synthesizer runs at length, while a
  // key acts later than the lead by at most one batch, and rendering a batch between two pictures
  // (FluidSynth with many voices: a few milliseconds) never holds up the next one. The heard-state
  // layer keeps the picture in step with the sound whatever the batch.

  // Renders `frames` stereo frames, interleaved left/right, into out.
  using Source = std::function<void(int16_t* out, size_t frames)>;
  // Receives every rendered block in order, interleaved samples.
  using Tap = std::function<void(std::span<const int16_t> samples)>;

  AudioSink() = default;
  AudioSink(const AudioSink&) = delete;
  AudioSink& operator=(const AudioSink&) = delete;

  // Without a source the sink renders silence.
  void SetSource(Source source) { source_ = std::move(source); }
  void SetTap(Tap tap) { tap_ = std::move(tap); }
  // When Advance has to render, it renders whole multiples of `frames`, going ahead of what is
  // due by less than that (1: exactly what is due).
  void SetBatch(size_t frames) { batch_frames_ = frames > 0 ? frames : 1; }

  // The machine's clock has reached now_ns: renders up to it (and, with a ring, keeps the ring
  // filled `lead` ahead of the device), in whole batches.
  void Advance(uint64_t now_ns);
  // Renders up to now_ns if that is more than rendered, to the frame (the end of a recording).
  void Flush(uint64_t now_ns);

  // A front end whose device plays sound later than it is rendered says how much later: the
  // probe returns how many frames the listener is behind the last frame rendered, for the
  // picture shown next. Without a device the sound is heard at the clock: batches rendered
  // ahead of it are that much ahead of the listener. Without either the sound is heard as it is
  // rendered (a ring whose device shows the music as rendered, stepped time).
  using LatencyProbe = std::function<uint64_t()>;
  void SetLatencyProbe(LatencyProbe probe) { latency_probe_ = std::move(probe); }
  bool reports_latency() const { return static_cast<bool>(latency_probe_) || AheadOfClock(); }
  uint64_t output_latency_frames() const;

  // Frames of the first now_ns of virtual time.
  static uint64_t FramesAt(uint64_t now_ns);
  uint64_t frames_rendered() const { return frames_rendered_; }

  // The device ring.
  // Makes a ring of at least capacity_frames (rounded up to a power of two). Advance then keeps
  // lead_frames in it for the device. Call before the device starts pulling.
  void EnableRing(size_t capacity_frames, size_t lead_frames);
  bool ring_enabled() const { return !ring_.empty(); }
  // Called by the device's thread: copies up to `frames` frames out of the ring and fills the
  // rest with silence. Never blocks; returns the frames that came from the ring.
  size_t Pull(int16_t* out, size_t frames);
  size_t ring_fill_frames() const;
  // Frames the device asked for that were not there (silence played instead).
  uint64_t underrun_frames() const { return underrun_frames_.load(std::memory_order_relaxed); }
  // Frames rendered that did not fit in the ring (the device was not pulling).
  uint64_t dropped_frames() const { return dropped_frames_; }

 private:
  // Without a device, batches rendered ahead of the clock are that much ahead of the listener.
  bool AheadOfClock() const { return batch_frames_ > 1 && !ring_enabled(); }
  // Frames of the clock's time up to now_ns (less what passed before the ring started).
  uint64_t DueFrames(uint64_t now_ns) const;
  void Render(size_t frames);
  void PushToRing(std::span<const int16_t> samples);

  Source source_;
  Tap tap_;
  LatencyProbe latency_probe_;
  uint64_t frames_rendered_ = 0;
  size_t batch_frames_ = 1;
  uint64_t due_frames_ = 0;  // what the clock made due at the last Advance
  std::vector<int16_t> block_ = std::vector<int16_t>(kBlockFrames * kChannels);

  // Single producer (the machine's thread), single consumer (the device's thread). Positions
  // count frames from the start and only grow; the ring index is position & mask.
  std::vector<int16_t> ring_;
  size_t ring_mask_ = 0;
  size_t lead_frames_ = 0;
  bool ring_started_ = false;
  uint64_t ring_clock_offset_frames_ = 0;  // frames the clock made due before the ring started
  std::atomic<uint64_t> write_pos_{0};
  std::atomic<uint64_t> read_pos_{0};
  std::atomic<uint64_t> underrun_frames_{0};
  uint64_t dropped_frames_ = 0;
};

}  // namespace kavo
