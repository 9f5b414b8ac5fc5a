// The demo AdLib song: a public-domain tune written as an IMF file for the OPL2.
#pragma once

#include "demogen/opl_writer.h"

#include <vector>

namespace kavo::demo {

// A note the piece plays: its OPL channel (0 to 8, or kRhythmBassDrum/kRhythmHiHat for rhythm
// mode's drums), MIDI key, and its start and length in IMF ticks.
struct OplNote {
  int channel;
  int key;
  uint32_t start, length;
};
constexpr int kRhythmBassDrum = 9, kRhythmHiHat = 10;

// "Amazing Grace" (the hymn tune "New Britain", 1829) in G, 3/4: the tune on channel 0, a
// countermelody a sixth below on channel 1, the bass on channel 2 and the chords on channels 3
// to 5, with rhythm mode's bass drum and hi-hat; a one-bar intro, then the tune, and the song
// plays again from the start.
std::vector<OplNote> AmazingGraceNotes();
Bytes AmazingGrace();

}  // namespace kavo::demo
