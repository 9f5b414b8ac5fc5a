// What the end-to-end runs over a song directory share: the run on its drives, the Filer opened,
// a cursor moved to an entry, a screen dump, the lit keys of a status line.
#pragma once

#include "e2e/headless_harness.h"
#include "e2e/run_outputs.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavo::e2e {

inline int RunInSongs(const SongDirectory& dir, const std::string& script) {
  const std::vector<std::string> more = {"--drive", "A=" + dir.program().string(), "--drive",
                                         "E=" + dir.songs().string()};
  return RunHeadlessIn(dir.program().string(), dir.songs().string(), script, more);
}

inline constexpr std::string_view kOpenFiler = "wait 112; key TAB; wait 5; ";

// The key pressed `entry` times: the Filer's cursor moved from the first entry.
inline std::string Select(int entry, std::string_view key) {
  std::string keys;
  for (int i = 0; i < entry; ++i) keys += "key " + std::string(key) + "; ";
  return keys;
}

inline std::string Dump(const SongDirectory& dir, const std::string& name) {
  return "dump " + dir.Output(name) + "; ";
}

// Lit keys (colour 8) on status line `line` of 16.
inline int LitKeys(const ScreenDump& d, int line) {
  const int pitch = layout::TrackPitch(16);
  return d.CountColour(8, layout::kFirstTrackRow + line * pitch, pitch - 1, layout::kKeyboardColumn,
                       layout::kKeyboardColumns);
}

// Status lines among the first `lines` that light a key; the lines below them light none.
inline int LitLinesOnlyAbove(const ScreenDump& d, int lines) {
  int lit = 0;
  for (int line = 0; line < 16; ++line) {
    if (line < lines) {
      lit += LitKeys(d, line) > 0;
    } else {
      EXPECT_EQ(LitKeys(d, line), 0) << "line " << line;
    }
  }
  return lit;
}

}  // namespace kavo::e2e
