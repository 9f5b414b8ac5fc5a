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
  bool list = false;               // several paths were given: the files are the play list
  // Paths of a list that cannot be played, as given, each with why ("a damaged MIDI file").
  struct Skipped {
    std::string path;
    std::string why;
  };
  std::vector<Skipped> skipped;
  std::string error;  // English, for the terminal; empty when all is well
  bool ok() const { return error.empty(); }
};

// The paths as given (relative ones from current_dir). why_not_playable tells why a host file
// cannot be played (empty when it can); is_music_name whether a host file name is one of a
// music file. No paths: start in current_dir. Of several paths, those that do not exist or
// cannot be played are skipped; none left is an error.
StartPaths ResolveStartPaths(const std::vector<std::string>& paths, const std::string& current_dir,
                             const std::function<std::string(const std::string&)>& why_not_playable,
                             const std::function<bool(std::string_view)>& is_music_name);

}  // namespace kavo
