// What the families whose channels are a sound chip's (sound::ChipChannel: the register logs'
// chips, the AdLib's OPL) show of each: the key of its pitch, held or releasing, its level,
// pan, volume and instrument text.
#pragma once

#include "driver/backend.h"
#include "machine/sound/chip.h"

#include <string_view>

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

}  // namespace kavo
