// What the play display shows of the driver, kept for a short while: the state after each
// stretch of rendered sound, stamped with the sample position at its end, so that the module
// service can report what the listener hears now rather than what was rendered last.
#pragma once

#include "driver/backend.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavo {

struct ShownStatus {
  bool loaded = false;
  bool running = false;
  int loop_count = 0;
  int tempo_bpm = 0;
  uint32_t start_count = 0;  // which start of a song the state belongs to
  Family family = Family::kMidi;
  uint32_t backend_switches = 0;  // which run of its back end the state belongs to
  int channels = 0;               // channels the back end reports
  // Tracker: where the song is.
  int order = 0;
  int pattern = 0;
  int row = 0;
  int speed = 0;
  int lyric_line = -1;  // MIDI: the lyric line being sung
};

struct ShownState {
  std::array<ChannelState, kMaxChannels> channels{};
  ShownStatus status;
};

ShownStatus ShownStatusOf(const PlayerStatus& status);

// A ring of states by rising sample position; the oldest make room for new ones. A state's
// channels beyond its status.channels are not kept.
class StateHistory {
 public:
  explicit StateHistory(size_t capacity);

  // The state after rendering up to position. A position not past the newest replaces it.
  void Record(const ShownState& state, uint64_t position) { Add(position) = state; }
  // The same, filled in place: the entry for position as it was last, whose status and the
  // channels it counts the caller sets.
  ShownState& Add(uint64_t position);
  // The state as of position: the newest recorded at or before it, else the oldest kept. Null
  // while nothing is recorded.
  const ShownState* Query(uint64_t position) const;
  // Each channel's highest note-on velocity in the states recorded after `after` up to `upto`.
  std::array<uint8_t, kMaxChannels> NoteOnPeaks(uint64_t after, uint64_t upto) const;

  size_t size() const { return count_; }
  // Moved on by every Add: the same count, the same answers.
  uint64_t generation() const { return generation_; }

 private:
  // Ring index of the i-th entry from the oldest.
  size_t Index(size_t i) const { return (first_ + i) % capacity_; }
  // How many entries lie at or before position.
  size_t CountUpTo(uint64_t position) const;

  // Positions apart from the states, so that a search reads only them.
  std::vector<uint64_t> positions_;
  std::vector<ShownState> states_;
  size_t capacity_;
  size_t first_ = 0;
  size_t count_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace kavo
