#include "driver/state_history.h"

#include <algorithm>

namespace kavo {

ShownStatus ShownStatusOf(const PlayerStatus& status) {
  ShownStatus s;
  s.loaded = status.loaded;
  s.running = status.running();
  s.loop_count = status.loop_count;
  s.tempo_bpm = status.tempo_bpm();
  s.start_count = status.start_count;
  s.order = status.order;
  s.pattern = status.pattern;
  s.row = status.row;
  s.speed = status.speed;
  s.lyric_line = status.lyric_line;
  return s;
}

StateHistory::StateHistory(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {
  // Reserved, not filled: the states are made as they are first recorded, so that a family that
  // plays nothing in a run costs no more than its address space (each state holds every
  // channel, and the ring holds a second and a half of them).
  positions_.reserve(capacity_);
  states_.reserve(capacity_);
}

ShownState& StateHistory::Add(uint64_t position) {
  ++generation_;
  size_t index;
  if (count_ > 0 && position <= positions_[Index(count_ - 1)]) {
    index = Index(count_ - 1);
  } else if (count_ == capacity_) {
    index = first_;
    first_ = Index(1);
  } else {
    index = Index(count_);
    ++count_;
    if (index == states_.size()) {  // the ring has not come round yet: the first time here
      states_.emplace_back();
      positions_.push_back(0);
    }
  }
  positions_[index] = position;
  return states_[index];
}

size_t StateHistory::CountUpTo(uint64_t position) const {
  size_t low = 0, high = count_;
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (positions_[Index(mid)] <= position)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

const ShownState* StateHistory::Query(uint64_t position) const {
  if (count_ == 0) return nullptr;
  const size_t n = CountUpTo(position);
  return &states_[Index(n == 0 ? 0 : n - 1)];
}

std::array<uint8_t, kMaxChannels> StateHistory::NoteOnPeaks(uint64_t after, uint64_t upto) const {
  std::array<uint8_t, kMaxChannels> peaks{};
  for (size_t i = CountUpTo(after); i < count_ && positions_[Index(i)] <= upto; ++i) {
    const ShownState& state = states_[Index(i)];
    const int channels = std::clamp(state.status.channels, 0, kMaxChannels);
    for (int ch = 0; ch < channels; ++ch) {
      peaks[ch] = std::max(peaks[ch], state.channels[ch].note_on_peak);
    }
  }
  return peaks;
}

}  // namespace kavo
