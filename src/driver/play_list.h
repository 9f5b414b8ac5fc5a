// What plays after a song ends: the play mode over the files of a directory (in the Filer's
// order) or over a list of files given to KAVO. It deals in DOS paths of files only; whoever
// plays them (any format's back end) asks it for the files to try and says which one played.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

enum class PlayMode : uint8_t {
  kNext,       // the next file; after the last, stop
  kRepeatAll,  // the next file; after the last, the first
  kShuffle,    // every file once in a random order, then a new order
  kRepeatOne,  // the same file again
  kOneSong,    // stop
};
inline constexpr int kPlayModeCount = 5;

// The mode's name as the configuration item shows it.
std::string_view PlayModeName(PlayMode mode);

class PlayList {
 public:
  // The names of the playable files of a DOS directory ("C:\MUSIC"), in the Filer's order.
  using Lister = std::function<std::vector<std::string>(const std::string& dos_dir)>;

  explicit PlayList(uint32_t seed = 1) : random_(seed) {}

  void SetMode(PlayMode mode) { mode_ = mode; }
  PlayMode mode() const { return mode_; }

  // The user started this file (a full DOS path): the mode goes on in its directory.
  void Started(std::string_view dos_path);
  // These files (full DOS paths) are the list, in this order; the first is current.
  void SetFiles(std::vector<std::string> dos_paths);
  const std::vector<std::string>& files() const { return files_; }
  const std::string& current() const { return current_; }

  // The files to try, in order, now that the current song has ended: the first that plays is
  // then reported with Played. Each file at most once, so trying them all ends.
  std::vector<std::string> Following(const Lister& lister);
  void Played(std::string_view dos_path);
  // The files to try when the user asks for the next song: those of Following, except that
  // repeat one and one song go on to the next file as next file does.
  std::vector<std::string> Next(const Lister& lister);
  // The files to try for the song before the current one, nearest first, in the list's order
  // (shuffle too); repeat all goes on from the last after the first, the current last.
  std::vector<std::string> Previous(const Lister& lister) const;

  // Where the current song stands: its index among the list's files (the given list, or its
  // directory's), the count, and the first few files that follow it in this mode (a shuffle
  // round's drawn order; none before it is drawn).
  struct Place {
    int position = -1;  // -1: the current song is not among them
    int count = 0;
    std::vector<std::string> next;
  };
  Place Where(const Lister& lister, size_t next_count) const;

 private:
  std::vector<std::string> Candidates(const Lister& lister) const;

  PlayMode mode_ = PlayMode::kNext;
  std::string current_;              // full DOS path of the song now playing
  std::vector<std::string> files_;   // the given list; empty: the current file's directory
  std::vector<std::string> order_;   // shuffle: the files still to come in this round
  std::vector<std::string> listed_;  // shuffle: the files there when order_ was last checked
  bool first_round_ = true;          // the current file was started, not drawn
  std::mt19937 random_;
};

}  // namespace kavo
