#include "driver/heard_state.h"

#include "machine/audio.h"

#include <algorithm>

namespace kavo {

HeardState::HeardState(midi::Player& player, const AudioSink& sink)
    : player_(player), sink_(sink), history_(kMaxLatencyFrames / kRecordFrames + 2) {}

void HeardState::Render(int16_t* out, size_t frames) {
  if (!sink_.reports_latency()) {
    player_.Render(out, frames);
    rendered_ += frames;
    return;
  }
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(frames - done, kRecordFrames);
    player_.Render(out + done * AudioSink::kChannels, n);
    rendered_ += n;
    done += n;
    Record();
  }
}

void HeardState::Record() {
  ShownState state;
  const auto peaks = player_.TakeNoteOnPeaks();
  for (int ch = 0; ch < midi::kMidiChannels; ++ch) {
    state.channels[ch] = ShownChannelOf(player_.channel(ch));
    state.channels[ch].note_on_peak = peaks[ch];
  }
  state.status = ShownStatusOf(player_.status());
  history_.Record(state, rendered_);
}

const ShownState* HeardState::Heard(uint64_t& position) {
  if (!sink_.reports_latency()) return nullptr;
  position = rendered_ - std::min(rendered_, sink_.output_latency_frames());
  return history_.Query(position);
}

ShownChannel HeardState::Channel(int channel) {
  uint64_t position = 0;
  if (channel < 0 || channel >= midi::kMidiChannels) return {};
  if (const ShownState* heard = Heard(position)) return heard->channels[channel];
  return ShownChannelOf(player_.channel(channel));
}

ShownStatus HeardState::Status() {
  uint64_t position = 0;
  if (const ShownState* heard = Heard(position)) return heard->status;
  return ShownStatusOf(player_.status());
}

bool HeardState::ClockRuns() {
  uint64_t position = 0;
  const ShownState* heard = Heard(position);
  const midi::PlayerStatus now = player_.status();
  if (!heard) return now.running();
  return heard->status.running && heard->status.start_count == now.start_count;
}

std::array<uint8_t, midi::kMidiChannels> HeardState::TakeNoteOnPeaks() {
  uint64_t position = 0;
  if (!Heard(position)) return player_.TakeNoteOnPeaks();
  // Peaks are taken once: a position that moved back (a latency that grew) takes none again.
  const auto peaks = history_.NoteOnPeaks(peaks_taken_upto_, position);
  peaks_taken_upto_ = std::max(peaks_taken_upto_, position);
  return peaks;
}

}  // namespace kavo
