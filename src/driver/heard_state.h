// The driver's state as the listener hears it. It renders the sound of the active back end
// (the one that started the last song) for the machine's audio sink. When the sink reports an
// output latency (a sound device plays what is rendered later), it renders in short stretches,
// records the state after each, and reports the state as of "rendered position - latency"; without
// one (headless, WAV) the sound is heard as it is rendered and it reports the player's state as it
// is.
#pragma once

#include "driver/backend.h"
#include "driver/state_history.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kavo {

class AudioSink;

class HeardState {
 public:
  // A state is recorded after every stretch of this many frames (5.3 ms, under a third of a
  // picture).
  static constexpr size_t kRecordFrames = 256;
  // The longest latency the history covers.
  static constexpr uint64_t kMaxLatencyFrames = Backend::kRateHz * 3 / 2;

  // States kept: as many as the longest latency covers, and two more.
  static constexpr size_t kRecords = kMaxLatencyFrames / kRecordFrames + 2;

  HeardState(Backend& backend, const AudioSink& sink);

  // The audio source: renders frames of the active back end's sound.
  void Render(int16_t* out, size_t frames);
  // Another back end becomes the active one; what the old one played is still heard while it
  // is in the history.
  void Switch(Backend& backend);
  Backend& backend() const { return *backend_.load(); }

  ChannelState Channel(int channel);
  ShownStatus Status();
  // The play clock counts while the song started last is heard running.
  bool ClockRuns();
  // The highest note-on velocity of each channel heard since the last call (0: none).
  std::array<uint8_t, kMaxChannels> TakeNoteOnPeaks();

  const StateHistory& history() const { return history_; }

  // Which answers Channel and Status give now: while it is the same, so are they, and a reader
  // may use again what it made of them.
  struct Version {
    const ShownState* heard = nullptr;  // the record heard, or null: the player's own state
    uint64_t generation = 0;            // of the history, with a record heard
    const Backend* backend = nullptr;   // the player's, without one
    uint64_t changes = 0;
    uint32_t switches = 0;
    bool operator==(const Version&) const = default;
  };
  Version AnswersVersion();

 private:
  // The state recorded for the position heard now; null when the player's own state is heard.
  const ShownState* Heard(uint64_t& position);
  void Record();
  ShownStatus StatusNow() const;

  std::atomic<Backend*> backend_;
  std::atomic<uint32_t> switches_ = 0;
  const AudioSink& sink_;
  StateHistory history_;
  uint64_t rendered_ = 0;
  uint64_t peaks_taken_upto_ = 0;
  // What the newest record was taken of: while the same, a record would repeat it, and the
  // newest stands for the time since.
  struct Source {
    const Backend* backend = nullptr;
    uint64_t changes = 0;
    uint32_t switches = 0;
    bool operator==(const Source&) const = default;
  };
  Source SourceNow() const;
  Source recorded_;

  // The player's own state as read while its source stays the same: the play display asks for
  // each channel several times a frame, and an idle player's answers do not change.
  struct PlayerAnswers {
    Source source;
    std::bitset<kMaxChannels> read;
    std::array<ChannelState, kMaxChannels> channels;
    bool status_read = false;
    ShownStatus status;
  };
  PlayerAnswers& Answers();
  const ShownStatus& PlayerShownStatus();
  PlayerAnswers answers_;
  // The last search of the history, while it has had no record since.
  struct LastQuery {
    uint64_t generation = 0;
    uint64_t position = 0;
    const ShownState* state = nullptr;
  };
  std::optional<LastQuery> last_query_;
};

}  // namespace kavo
