// Where KAVO starts when the command line names paths: one directory to browse, or music files
// to play (one, going on in its directory by the play mode, or several as the play list).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

struct StartPaths {
  std::string start_dir;           // the host directory to start in
  std::vector<std::string> files;  // host paths of the files to play, in the order given
  std::string error;               // English, for the terminal; empty when all is well
  bool ok() const { return error.empty(); }
};

// The paths as given (relative ones from current_dir). why_not_playable tells why a host file
// cannot be played (empty when it can); is_music_name whether a host file name is one of a
// music file. No paths: start in current_dir.
StartPaths ResolveStartPaths(const std::vector<std::string>& paths, const std::string& current_dir,
                             const std::function<std::string(const std::string&)>& why_not_playable,
                             const std::function<bool(std::string_view)>& is_music_name);

}  // namespace kavo
