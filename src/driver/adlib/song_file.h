// How AdPlug reads a song: through a file provider of ours over the bytes the driver read, so
// that nothing here opens a file itself. Companion files (an instrument bank beside the song:
// ROL's standard.bnk, KSM's insts.dat, SCI's patch.003) come through the driver's file access
// from the song's directory.
#pragma once

#include "driver/child_check.h"

#include <adplug/fprovide.h>
#include <adplug/player.h>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Copl;

namespace kavo::adlib {

// Reads a companion file by its name (no directory); nullopt when there is none.
using CompanionReader = std::function<std::optional<std::vector<uint8_t>>(std::string_view)>;

class SongFiles : public CFileProvider {
 public:
  // name: the song's file name ("SONG.ROL", any case; empty when unknown), which AdPlug's
  // loaders tell several formats apart by.
  SongFiles(std::span<const uint8_t> song, std::string name, CompanionReader companions = {});
  binistream* open(std::string name) const override;
  void close(binistream* stream) const override;
  const std::string& name() const { return name_; }
  std::span<const uint8_t> song() const { return song_; }

 private:
  std::span<const uint8_t> song_;
  std::string name_;
  CompanionReader companions_;
  mutable std::list<std::vector<uint8_t>> opened_;  // companions read, kept while AdPlug reads
};

// Loads a song with AdPlug's players onto opl. A name's extension picks the players tried first;
// then the file is tried with each player under its own extension, leaving out the players that
// take any bytes at all by their extension (they would take a damaged file of any format),
// unless any_player (they come last then). Null when no player takes it; never throws.
std::unique_ptr<CPlayer> LoadSong(const SongFiles& files, Copl& opl, bool any_player = false);

// Whether work (a load, a song played ahead) survives a child process of its own: AdPlug
// 2.3.3's loaders and players read outside some damaged files and crash, or loop for seconds.
inline bool SurvivesInChild(const std::function<bool()>& work) {
  constexpr unsigned kChildSeconds = 10;
  return kavo::SurvivesInChild(work, kChildSeconds);
}

// A text of AdPlug's (a title, an author, an instrument name) with control characters dropped
// and the spaces around it trimmed.
std::string Tidy(std::string_view text);

}  // namespace kavo::adlib
