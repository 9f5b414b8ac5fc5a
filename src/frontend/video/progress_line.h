// The progress line of a video being made, for a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavo {

struct VideoProgress {
  std::string song;  // the playing file's name; empty when none plays
  uint64_t virtual_ns = 0;
  std::optional<uint64_t> length_ns;  // the video's length, when it is known
  double wall_seconds = 0;            // since the video began
};

// "SONG.MID  1:02.5 of 3:00  35%  12.4x real time  0:09 left"; without a known length, only
// the song, the time and the speed.
std::string ProgressLine(const VideoProgress& progress);

// m:ss.t of a time in nanoseconds; m:ss with tenths = false.
std::string MinutesSeconds(uint64_t ns, bool tenths);

}  // namespace kavo
