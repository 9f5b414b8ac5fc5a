#include "machine/audio.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kavo {
namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
// With a device, one call renders at most this much: a clock that jumps (a suspended host)
// is caught up over several calls instead of stalling the machine once.
constexpr uint64_t kMaxDeviceCatchUpFrames = AudioSink::kRateHz / 4;

}  // namespace

uint64_t AudioSink::FramesAt(uint64_t now_ns) {
  return now_ns / kNsPerSecond * kRateHz + now_ns % kNsPerSecond * kRateHz / kNsPerSecond;
}

void AudioSink::Advance(uint64_t now_ns) {
  if (ring_enabled() && !ring_started_) {
    // The ring starts at the clock's present: the time that passed before the device was
    // there is no sound for it, and would only sit in the ring as latency.
    ring_started_ = true;
    ring_clock_offset_frames_ = FramesAt(now_ns) - std::min(FramesAt(now_ns), frames_rendered_);
  }
  due_frames_ = DueFrames(now_ns);
  uint64_t frames = due_frames_ > frames_rendered_ ? due_frames_ - frames_rendered_ : 0;
  if (ring_enabled()) {
    // The device's clock, not the machine's, decides how much it consumes: keep its lead.
    const size_t fill = ring_fill_frames();
    if (fill < lead_frames_) frames = std::max<uint64_t>(frames, lead_frames_ - fill);
  }
  const size_t batch =
      ring_enabled() ? std::min(batch_frames_, std::max<size_t>(lead_frames_, 1)) : batch_frames_;
  frames = (frames + batch - 1) / batch * batch;
  if (ring_enabled()) frames = std::min(frames, kMaxDeviceCatchUpFrames);
  Render(static_cast<size_t>(frames));
}

uint64_t AudioSink::output_latency_frames() const {
  if (latency_probe_) return latency_probe_();
  if (AheadOfClock()) return frames_rendered_ > due_frames_ ? frames_rendered_ - due_frames_ : 0;
  return 0;
}

void AudioSink::Flush(uint64_t now_ns) {
  due_frames_ = DueFrames(now_ns);
  if (due_frames_ > frames_rendered_) Render(static_cast<size_t>(due_frames_ - frames_rendered_));
}

uint64_t AudioSink::DueFrames(uint64_t now_ns) const {
  const uint64_t frames = FramesAt(now_ns);
  return frames - std::min(frames, ring_clock_offset_frames_);
}

void AudioSink::Render(size_t frames) {
  while (frames > 0) {
    const size_t n = std::min(frames, kBlockFrames);
    const std::span<int16_t> samples(block_.data(), n * kChannels);
    if (source_) {
      source_(samples.data(), n);
    } else {
      std::fill(samples.begin(), samples.end(), int16_t{0});
    }
    if (tap_) tap_(samples);
    if (ring_enabled()) PushToRing(samples);
    frames_rendered_ += n;
    frames -= n;
  }
}

void AudioSink::EnableRing(size_t capacity_frames, size_t lead_frames) {
  const size_t capacity = std::bit_ceil(std::max<size_t>(capacity_frames, 2));
  ring_.assign(capacity * kChannels, 0);
  ring_mask_ = capacity - 1;
  lead_frames_ = std::min(lead_frames, capacity);
  ring_started_ = false;
  write_pos_.store(0);
  read_pos_.store(0);
}

size_t AudioSink::ring_fill_frames() const {
  return static_cast<size_t>(write_pos_.load(std::memory_order_acquire) -
                             read_pos_.load(std::memory_order_acquire));
}

void AudioSink::PushToRing(std::span<const int16_t> samples) {
  const size_t capacity = ring_mask_ + 1;
  const uint64_t write = write_pos_.load(std::memory_order_relaxed);
  const uint64_t read = read_pos_.load(std::memory_order_acquire);
  const size_t free_frames = capacity - static_cast<size_t>(write - read);
  const size_t frames = samples.size() / kChannels;
  const size_t n = std::min(frames, free_frames);
  for (size_t i = 0; i < n;) {
    const size_t at = static_cast<size_t>((write + i) & ring_mask_);
    const size_t run = std::min(n - i, capacity - at);
    std::memcpy(&ring_[at * kChannels], &samples[i * kChannels], run * kChannels * sizeof(int16_t));
    i += run;
  }
  write_pos_.store(write + n, std::memory_order_release);
  dropped_frames_ += frames - n;
}

size_t AudioSink::Pull(int16_t* out, size_t frames) {
  if (!ring_enabled()) {
    std::memset(out, 0, frames * kChannels * sizeof(int16_t));
    underrun_frames_.fetch_add(frames, std::memory_order_relaxed);
    return 0;
  }
  const size_t capacity = ring_mask_ + 1;
  const uint64_t read = read_pos_.load(std::memory_order_relaxed);
  const uint64_t write = write_pos_.load(std::memory_order_acquire);
  const size_t n = std::min(frames, static_cast<size_t>(write - read));
  for (size_t i = 0; i < n;) {
    const size_t at = static_cast<size_t>((read + i) & ring_mask_);
    const size_t run = std::min(n - i, capacity - at);
    std::memcpy(out + i * kChannels, &ring_[at * kChannels], run * kChannels * sizeof(int16_t));
    i += run;
  }
  read_pos_.store(read + n, std::memory_order_release);
  if (n < frames) {
    std::memset(out + n * kChannels, 0, (frames - n) * kChannels * sizeof(int16_t));
    underrun_frames_.fetch_add(frames - n, std::memory_order_relaxed);
  }
  return n;
}

}  // namespace kavo
