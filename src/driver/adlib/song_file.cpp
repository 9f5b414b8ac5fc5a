#include "driver/adlib/song_file.h"

#include <adplug/adplug.h>
#include <algorithm>
#include <array>
#include <binstr.h>
#include <cctype>

namespace kavo::adlib {
namespace {

// The players whose loaders take any file of their extension (checked with blank and
// repeated-byte files of several sizes): tried only for a file that has their extension.
constexpr std::array<std::string_view, 6> kByNameOnly = {
    "HSC-Tracker",           "HSC Packed",  "Apogee IMF", "Ken Silverman Music",
    "LOUDNESS Sound System", "Westwood ADL"};
// TwinTeam's (DMO): AdPlug 2.3.3's unpacker reads outside a damaged file and crashes, so it is
// never asked.
constexpr std::string_view kUnsafeLoader = "TwinTeam";
// The MIDI player takes many damaged files (of any name) and may then spend seconds in one
// update(): it is asked only for a file of its own extensions (.sci, .laa; a .mid is the MIDI
// family's).
constexpr std::string_view kMidiPlayer = "MIDI";

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view BaseName(std::string_view path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// ext without its dot; AdPlug's have one (".imf").
bool HasExtension(const CPlayerDesc& d, std::string_view ext) {
  for (unsigned i = 0; const char* e = d.get_extension(i); ++i) {
    if (Lowered(e) == "." + std::string(ext)) return true;
  }
  return false;
}

bool ByNameOnly(const CPlayerDesc& d) {
  return std::find(kByNameOnly.begin(), kByNameOnly.end(), d.filetype) != kByNameOnly.end();
}

// IMF's loader checks the content of a file with the "ADLIB" header (version 1).
constexpr std::string_view kImfPlayer = "Apogee IMF", kImfHeader = "ADLIB\x01";

bool TakesByContent(const CPlayerDesc& d, std::span<const uint8_t> bytes) {
  if (d.filetype == kMidiPlayer) return false;
  if (!ByNameOnly(d)) return true;
  return d.filetype == kImfPlayer && bytes.size() >= kImfHeader.size() &&
         std::equal(kImfHeader.begin(), kImfHeader.end(), bytes.begin());
}

std::unique_ptr<CPlayer> TryPlayer(const CPlayerDesc& d, const std::string& name,
                                   const SongFiles& files, Copl& opl) {
  if (d.filetype == kUnsafeLoader) return nullptr;
  try {
    std::unique_ptr<CPlayer> player(d.factory(&opl));
    if (player && player->load(name, files)) return player;
  } catch (...) {
    // A loader that runs out of memory on a damaged length has not loaded.
  }
  return nullptr;
}

// A DRO 2.0 file: "DBRAWOPL", version 2.0, pairs (32 bits), milliseconds (32), hardware, format,
// compression, the short and long delay codes, the register table's length, the table, then
// code/value pairs. AdPlug's player prints a line on the standard output for each code beyond
// the table as it plays (and a cut file's missing pairs are such codes): such a file is refused
// here instead.
bool IsDamagedDro2(std::span<const uint8_t> b) {
  constexpr std::string_view kMagic = "DBRAWOPL";
  constexpr size_t kTableAt = 26, kMaxTable = 128;
  if (b.size() < 12 || !std::equal(kMagic.begin(), kMagic.end(), b.begin()) || b[8] != 2 ||
      b[9] != 0) {
    return false;
  }
  if (b.size() < kTableAt) return true;
  const uint8_t short_delay = b[23], long_delay = b[24];
  const size_t table = b[25];
  const uint64_t pairs = b[12] | b[13] << 8 | b[14] << 16 | uint64_t{b[15]} << 24;
  if (table > kMaxTable || b.size() < kTableAt + table + 2 * pairs) return true;
  for (size_t at = kTableAt + table; at + 1 < kTableAt + table + 2 * pairs; at += 2) {
    const uint8_t code = b[at];
    if (code != short_delay && code != long_delay && (code & 0x7F) >= table) return true;
  }
  return false;
}

}  // namespace

SongFiles::SongFiles(std::span<const uint8_t> song, std::string name, CompanionReader companions)
    : song_(song), name_(Lowered(BaseName(name))), companions_(std::move(companions)) {}

binistream* SongFiles::open(std::string name) const {
  std::span<const uint8_t> bytes = song_;
  const std::string wanted = Lowered(BaseName(name));
  // Without a name, every name a loader opens means the song.
  if (!name_.empty() && wanted != name_) {
    std::optional<std::vector<uint8_t>> companion;
    if (companions_) companion = companions_(wanted);
    if (!companion) return nullptr;
    bytes = opened_.emplace_back(std::move(*companion));
  }
  auto* stream = new binisstream(const_cast<uint8_t*>(bytes.data()), bytes.size());
  stream->setFlag(binio::BigEndian, false);
  stream->setFlag(binio::FloatIEEE);
  return stream;
}

void SongFiles::close(binistream* stream) const { delete stream; }

std::unique_ptr<CPlayer> LoadSong(const SongFiles& files, Copl& opl, bool any_player) {
  if (IsDamagedDro2(files.song())) return nullptr;
  const std::string& name = files.name();
  // A name's extension picks its players; a file they refuse (or one without a name) is tried
  // with the players that tell their files by content, each under its own extension.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) {
    const std::string ext = name.substr(dot + 1);
    for (const CPlayerDesc* d : CAdPlug::players) {
      if (HasExtension(*d, ext)) {
        if (auto player = TryPlayer(*d, name, files, opl)) return player;
      }
    }
  }
  for (const CPlayerDesc* d : CAdPlug::players) {
    if (!TakesByContent(*d, files.song()) || !d->get_extension(0)) continue;
    if (auto player = TryPlayer(*d, std::string("song") + d->get_extension(0), files, opl)) {
      return player;
    }
  }
  if (!any_player) return nullptr;
  for (const CPlayerDesc* d : CAdPlug::players) {
    if (!ByNameOnly(*d) || !d->get_extension(0)) continue;
    if (auto player = TryPlayer(*d, std::string("song") + d->get_extension(0), files, opl)) {
      return player;
    }
  }
  return nullptr;
}

std::string Tidy(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace kavo::adlib
