/*
 * Turns a chip channel's pitch, volume and key state into what a track shows, and finds note-ons
 * by comparing keys between looks. ReadChipTrack keeps nothing; ChipTrackMarks holds what must
 * outlast one look.
 */
#include "driver/chip_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kavo {

int ChipKey(const sound::ChipChannel& c) {
  if (c.frequency_hz <= 0.0) return kUnpitchedChipKey;
  // Twelve keys to the octave from 440 Hz at key 69: 880 Hz gives 81, 220 Hz gives 57.
  const long key = std::lround(69.0 + 12.0 * std::log2(c.frequency_hz / 440.0));
  return static_cast<int>(std::clamp(key, 0l, 127l));
}

void ReadChipTrack(const sound::ChipChannel& c, std::string_view cell, bool used, bool hidden,
                   float meter_scale, ChannelState& out) {
  out = {};
  out.used = used;
  out.pan = static_cast<uint8_t>(c.pan < 0 ? 0 : c.pan > 0 ? 127 : 64);
  out.volume = static_cast<uint8_t>(std::clamp(c.volume, 0, 127));
  out.instrument_name = std::string_view(c.instrument, strnlen(c.instrument, sizeof c.instrument));
  out.effect = "...";
  out.cell = cell;
  if (hidden) return;
  const int key = ChipKey(c);
  if (c.key_on) {
    // At least 1, so that a key held at volume 0 is not written as velocity 0.
    out.velocity[key] = static_cast<uint8_t>(std::clamp(c.volume, 1, 127));
  } else if (c.releasing) {
    out.releasing.set(key);
  }
  out.level = c.level * meter_scale;
}

bool ChipTrackMarks::Look(size_t t, int key, bool muted) {
  bool note = false;
  // A slide from key 60 to 62 counts as a new note; 60 struck again counts only if a look in
  // between saw -1.
  if (key >= 0 && key != keys_[t]) {
    used_[t] = true;
    if (!muted) hidden_[t] = false;
    note = !muted;
  }
  keys_[t] = key;
  return note;
}

void ChipTrackMarks::Silence() {
  keys_.assign(keys_.size(), -1);
  hidden_.assign(hidden_.size(), true);
}

void ChipTrackMarks::Clear() {
  keys_.clear();
  used_.clear();
  hidden_.clear();
}

}  // namespace kavo
