#include "driver/state_history.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavo {

namespace {

template <size_t N>
void CopyText(std::array<char, N>& to, const std::string& from) {
  const size_t n = std::min(from.size(), N - 1);
  std::copy_n(from.begin(), n, to.begin());
  to[n] = 0;
}

// Bit i of the result is set when velocity[first + i] is not 0, for 64 keys (sixteen at a time
// with SSE2: asked for every channel shown, every frame).
uint64_t HeldBits(const std::array<uint8_t, 128>& velocity, size_t first) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (size_t i = 0; i < 64; i += 16) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(velocity.data() + first + i));
    const auto silent = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    bits |= uint64_t{~silent & 0xFFFFu} << i;
  }
#else
  for (size_t i = 0; i < 64; ++i) bits |= uint64_t{velocity[first + i] != 0} << i;
#endif
  return bits;
}

}  // namespace

ShownChannel ShownChannelOf(const ChannelState& c) {
  ShownChannel s;
  s.held =
      std::bitset<128>(HeldBits(c.velocity, 64)) << 64 | std::bitset<128>(HeldBits(c.velocity, 0));
  s.releasing = c.releasing;
  s.level = c.level;
  s.program = c.program;
  s.bank_msb = c.bank_msb;
  s.volume = c.volume;
  s.expression = c.expression;
  s.pan = c.pan;
  s.sustain = c.sustain;
  s.muted = c.muted;
  s.used = c.used;
  CopyText(s.instrument_name, c.instrument_name);
  CopyText(s.effect, c.effect);
  CopyText(s.cell, c.cell);
  return s;
}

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

StateHistory::StateHistory(size_t capacity)
    : positions_(std::max<size_t>(capacity, 1)), states_(std::max<size_t>(capacity, 1)) {}

ShownState& StateHistory::Add(uint64_t position) {
  size_t index;
  if (count_ > 0 && position <= positions_[Index(count_ - 1)]) {
    index = Index(count_ - 1);
  } else if (count_ == states_.size()) {
    index = first_;
    first_ = Index(1);
  } else {
    index = Index(count_);
    ++count_;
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
