#include "driver/heard_state.h"

#include "machine/audio.h"

#include <algorithm>

namespace kavo {

HeardState::HeardState(Backend& backend, const AudioSink& sink)
    : backend_(&backend), sink_(sink), history_(kRecords) {}

void HeardState::Switch(Backend& backend) {
  if (backend_.exchange(&backend) != &backend) ++switches_;
}

void HeardState::Render(int16_t* out, size_t frames) {
  Backend& player = backend();
  if (!sink_.reports_latency()) {
    player.Render(out, frames);
    rendered_ += frames;
    return;
  }
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(frames - done, kRecordFrames);
    player.Render(out + done * AudioSink::kChannels, n);
    rendered_ += n;
    done += n;
    Record();
  }
}

ShownStatus HeardState::StatusNow() const {
  const Backend& player = backend();
  ShownStatus s = ShownStatusOf(player.status());
  s.family = player.family();
  s.channels = player.channel_count();
  s.backend_switches = switches_;
  return s;
}

void HeardState::Record() {
  Backend& player = backend();
  // Read before the state is copied: a change after the copy moves the count past this one.
  const Source source{&player, player.change_count(), switches_.load()};
  if (history_.size() > 0 && source == recorded_) return;
  recorded_ = source;
  ShownState& state = history_.Add(rendered_);
  const auto peaks = player.TakeNoteOnPeaks();
  state.status = StatusNow();  // its channel count says which channels are kept
  const int count = std::clamp(state.status.channels, 0, kMaxChannels);
  player.CopyChannels(std::span(state.channels.data(), static_cast<size_t>(count)));
  for (int ch = 0; ch < count; ++ch) state.channels[ch].note_on_peak = peaks[ch];
}

const ShownState* HeardState::Heard(uint64_t& position) {
  if (!sink_.reports_latency()) return nullptr;
  position = rendered_ - std::min(rendered_, sink_.output_latency_frames());
  return history_.Query(position);
}

ChannelState HeardState::Channel(int channel) {
  uint64_t position = 0;
  if (channel < 0 || channel >= kMaxChannels) return {};
  if (const ShownState* heard = Heard(position))
    return channel < heard->status.channels ? heard->channels[channel] : ChannelState{};
  return backend().channel(channel);
}

ShownStatus HeardState::Status() {
  uint64_t position = 0;
  if (const ShownState* heard = Heard(position)) return heard->status;
  return StatusNow();
}

bool HeardState::ClockRuns() {
  uint64_t position = 0;
  const ShownState* heard = Heard(position);
  const PlayerStatus now = backend().status();
  if (!heard) return now.running();
  return heard->status.running && heard->status.start_count == now.start_count &&
         heard->status.backend_switches == switches_;
}

std::array<uint8_t, kMaxChannels> HeardState::TakeNoteOnPeaks() {
  uint64_t position = 0;
  if (!Heard(position)) return backend().TakeNoteOnPeaks();
  // Peaks are taken once: a position that moved back (a latency that grew) takes none again.
  // Peaks further back than the history's span of records are forgotten, idle or not.
  const uint64_t span = (kRecords - 1) * kRecordFrames;
  const uint64_t forgotten = rendered_ > span ? rendered_ - span - 1 : 0;
  const auto peaks = history_.NoteOnPeaks(std::max(peaks_taken_upto_, forgotten), position);
  peaks_taken_upto_ = std::max(peaks_taken_upto_, position);
  return peaks;
}

}  // namespace kavo
