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

HeardState::Source HeardState::SourceNow() const {
  const Backend& player = backend();
  return Source{&player, player.change_count(), switches_.load()};
}

void HeardState::Record() {
  Backend& player = backend();
  // Read before the state is copied: a change after the copy moves the count past this one.
  const Source source = SourceNow();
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
  if (!last_query_ || last_query_->generation != history_.generation() ||
      last_query_->position != position) {
    last_query_ = LastQuery{history_.generation(), position, history_.Query(position)};
  }
  return last_query_->state;
}

// Read before the answers are: a change while they are read moves the count past this one, and
// the next question reads again.
HeardState::PlayerAnswers& HeardState::Answers() {
  const Source source = SourceNow();
  if (!(answers_.source == source)) {
    answers_.source = source;
    answers_.read.reset();
    answers_.status_read = false;
  }
  return answers_;
}

const ShownStatus& HeardState::PlayerShownStatus() {
  PlayerAnswers& answers = Answers();
  if (!answers.status_read) {
    answers.status = StatusNow();
    answers.status_read = true;
  }
  return answers.status;
}

HeardState::Version HeardState::AnswersVersion() {
  uint64_t position = 0;
  if (const ShownState* heard = Heard(position)) return Version{heard, history_.generation()};
  const Source source = SourceNow();
  return Version{nullptr, 0, source.backend, source.changes, source.switches};
}

ChannelState HeardState::Channel(int channel) {
  uint64_t position = 0;
  if (channel < 0 || channel >= kMaxChannels) return {};
  if (const ShownState* heard = Heard(position))
    return channel < heard->status.channels ? heard->channels[channel] : ChannelState{};
  PlayerAnswers& answers = Answers();
  const auto ch = static_cast<size_t>(channel);
  if (!answers.read[ch]) {
    answers.channels[ch] = backend().channel(channel);
    answers.read.set(ch);
  }
  return answers.channels[ch];
}

ShownStatus HeardState::Status() {
  uint64_t position = 0;
  if (const ShownState* heard = Heard(position)) return heard->status;
  return PlayerShownStatus();
}

bool HeardState::ClockRuns() {
  uint64_t position = 0;
  const ShownState* heard = Heard(position);
  if (!heard) return PlayerShownStatus().running;
  const PlayerStatus now = backend().status();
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
