/*
 * Builds a one-line report on a running video from left to right, leaving out the parts whose
 * figures are unknown. The functions work on their arguments alone, so when and where the line is
 * drawn is up to the caller. Times are formatted by MinutesSeconds, which cuts fractions off
 * instead of rounding.
 */
#include "frontend/video/progress_line.h"

#include "frontend/text_util.h"

#include <algorithm>
#include <cstdio>

namespace kavo {
namespace {

// A long file name is cut, so that the line fits a terminal of 80 columns.
constexpr size_t kMaxSongBytes = 32;

}  // namespace

std::string MinutesSeconds(uint64_t ns, bool tenths) {
  // 62,590,000,000 ns gives 625 tenths and so 62 seconds, shown as 1:02.5.
  const uint64_t units = tenths ? ns / 100'000'000 : ns / 1'000'000'000;
  const uint64_t seconds = tenths ? units / 10 : units;
  char text[40];
  if (tenths) {
    std::snprintf(
        text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(seconds / 60),
        static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(units % 10));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

std::string ProgressLine(const VideoProgress& p) {
  std::string line = p.song.empty() ? "-" : Printable(p.song, kMaxSongBytes);
  line += "  " + MinutesSeconds(p.virtual_ns, true);
  const double speed = p.wall_seconds > 0 ? p.virtual_ns / 1e9 / p.wall_seconds : 0;
  char text[64];
  if (p.length_ns && *p.length_ns > 0) {
    // Virtual time can pass the length; the cap holds the percentage at 100.
    const uint64_t done = std::min(p.virtual_ns, *p.length_ns);
    line += " of " + MinutesSeconds(*p.length_ns, false);
    std::snprintf(text, sizeof text, "  %3d%%", static_cast<int>(done * 100 / *p.length_ns));
    line += text;
  }
  std::snprintf(text, sizeof text, "  %.1fx real time", speed);
  line += text;
  if (p.length_ns && speed > 0) {
    // The same cap is needed here, as the unsigned difference would otherwise wrap round to a huge
    // time.
    const double left_s = (*p.length_ns - std::min(p.virtual_ns, *p.length_ns)) / 1e9 / speed;
    line += "  " + MinutesSeconds(static_cast<uint64_t>(left_s * 1e9), false) + " left";
  }
  return line;
}

}  // namespace kavo
