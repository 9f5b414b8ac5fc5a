#include "driver/adlib/adlib_format.h"

#include "driver/adlib/adlib_player.h"
#include "driver/adlib/song_file.h"

#include <adplug/player.h>
#include <adplug/silentopl.h>
#include <algorithm>

namespace kavo::adlib {
namespace {

struct Magic {
  size_t at;
  std::string_view bytes;
};
constexpr Magic kMagics[] = {
    {0, "CTMF"},                                  // Creative Music File
    {0, "DBRAWOPL"},                              // DOSBox raw OPL
    {0, "_A2module_"},                            // Adlib Tracker 2
    {0, "RAD by REALiTY!!"},                      // Reality Adlib Tracker
    {0, std::string_view("JCH\x26\x02\x66", 6)},  // EdLib packed (D00)
    {0, "SAdT"},                                  // Surprise! Adlib Tracker 2
    {0, "CBMF"},                                  // Bob's Adlib Music
    {0, "DFM\x1A"},                               // Digital-FM
    {0, "XAD!"},                                  // the XAD players' container
    {0, "DeFy DTM "},                             // DeFy Adlib Tracker
    {0, "RAWADATA"},                              // Rdos raw capture
    {0, "<CUD-FM-Orch>"},                         // Boomtracker
    {0, "sopepos"},                               // Note Sequencer
    {0, "ADLIB\x01"},                             // IMF with its header
};

// The song loaded by its bytes alone onto an OPL that makes no sound.
struct Loaded {
  explicit Loaded(std::span<const uint8_t> bytes, bool any_player = false) : files(bytes, {}) {
    if (SurvivesInChild([&] { return LoadSong(files, opl, any_player) != nullptr; })) {
      player = LoadSong(files, opl, any_player);
    }
  }
  SongFiles files;
  CSilentopl opl;
  std::unique_ptr<CPlayer> player;
};

}  // namespace

bool IsAdlib(std::span<const uint8_t> bytes) {
  return std::any_of(std::begin(kMagics), std::end(kMagics), [&](const Magic& m) {
    return bytes.size() >= m.at + m.bytes.size() &&
           std::equal(m.bytes.begin(), m.bytes.end(), bytes.begin() + static_cast<ptrdiff_t>(m.at));
  });
}

std::optional<std::string> Title(std::span<const uint8_t> bytes) {
  Loaded song(bytes);
  if (!song.player) return std::nullopt;
  return Tidy(song.player->gettitle());
}

int SongCount(std::span<const uint8_t> bytes) {
  Loaded song(bytes);
  return song.player ? static_cast<int>(std::max(song.player->getsubsongs(), 1u)) : 1;
}

std::unique_ptr<Backend> Make(const FormatContext&) { return std::make_unique<Player>(); }

// The players that take a file by its extension alone are asked too: the name is not known here,
// and the load at play tells a damaged one.
std::string WhyNot(std::span<const uint8_t> bytes) {
  return Loaded(bytes, true).player ? std::string() : std::string("not a song AdPlug can read");
}

}  // namespace kavo::adlib
