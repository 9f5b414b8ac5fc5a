// libgme alone, as the console benchmarks measure it: a file's first song started, playing on
// with no end of libgme's own (no fade, no silence detection), as the console back end plays.
#pragma once

#include <cstdint>
#include <gme/gme.h>
#include <vector>

namespace kavo::bench {

// Null when libgme refuses the file.
inline Music_Emu* OpenGmeSong(const std::vector<uint8_t>& file, int rate_hz) {
  Music_Emu* emu = nullptr;
  if (gme_open_data(file.data(), static_cast<long>(file.size()), &emu, rate_hz)) return nullptr;
  gme_set_autoload_playback_limit(emu, 0);
  gme_ignore_silence(emu, 1);
  gme_start_track(emu, 0);
  return emu;
}

}  // namespace kavo::bench
