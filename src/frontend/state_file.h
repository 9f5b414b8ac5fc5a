// The state a run leaves for the next ($XDG_STATE_HOME/kavo/state): "name = value" lines, the
// values escaped (\\, \n, \xHH), so that any host path fits on one line.
#pragma once

#include "driver/kept_state.h"

#include <string>
#include <string_view>

namespace kavo {

// $XDG_STATE_HOME/kavo/state, or ~/.local/state/kavo/state; empty without either variable.
std::string DefaultStatePath();

std::string FormatState(const KeptState& state);

struct ParsedState {
  KeptState state;
  std::string error;  // English, for the terminal; empty when the text is whole
  bool ok() const { return error.empty(); }
};

// Unknown names are passed over, so that an older KAVO reads a newer one's file.
ParsedState ParseState(std::string_view text);

// The file's state; a missing file is an empty state and no error.
ParsedState ReadStateFile(const std::string& path);

// Writes the file whole or not at all (a temporary file in its directory, synced, renamed over
// it), making the directory when needed; returns why it could not, or empty.
std::string WriteStateFile(const std::string& path, const KeptState& state);

}  // namespace kavo
