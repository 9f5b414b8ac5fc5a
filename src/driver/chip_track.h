// What the families whose channels are a sound chip's (sound::ChipChannel: the register logs'
// chips, the AdLib's OPL) show of each: the key of its pitch, held or releasing, its level,
// pan, volume and instrument text.
#pragma once

#include "driver/backend.h"
#include "machine/sound/chip.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace kavo {

// Where an unpitched channel (noise, a drum) shows its note.
inline constexpr int kUnpitchedChipKey = 60;

// The key nearest the channel's pitch (kUnpitchedChipKey for none).
int ChipKey(const sound::ChipChannel& c);

// A track of the chip's channel c into out: cell the row view's text ("YM2608 FM1"), used
// whether it has played; a hidden track (muted since its last key-on) shows no note and no
// level. The level is scaled by meter_scale (the meters' fall in pause).
void ReadChipTrack(const sound::ChipChannel& c, std::string_view cell, bool used, bool hidden,
                   float meter_scale, ChannelState& out);

// What a family keeps of each of its tracks between two looks at the chips: the key held at the
// last look, whether the track has played since the song started, and whether it is hidden
// (muted since its last key-on: it shows no note until its next, though the chip may still hold
// one, as the other families' muted channels do).
class ChipTrackMarks {
 public:
  // A song of n tracks starts; muted(t) says which are muted now (hidden until a key-on).
  template <typename Muted>
  void Start(size_t n, Muted&& muted) {
    keys_.assign(n, -1);
    used_.assign(n, false);
    hidden_.assign(n, false);
    for (size_t t = 0; t < n; ++t) hidden_[t] = muted(t);
  }
  // Track t's key now (-1 none): true for a key other than the one held before on a track that
  // is not muted, a note-on to count.
  bool Look(size_t t, int key, bool muted);
  // Everything sounding stopped: no key held, every track hidden.
  void Silence();
  void Clear();
  void Hide(size_t t) {
    if (t < hidden_.size()) hidden_[t] = true;
  }
  bool used(size_t t) const { return t < used_.size() && used_[t]; }
  bool hidden(size_t t) const { return t < hidden_.size() && hidden_[t]; }

 private:
  std::vector<int> keys_;  // -1: none
  std::vector<bool> used_, hidden_;
};

}  // namespace kavo
