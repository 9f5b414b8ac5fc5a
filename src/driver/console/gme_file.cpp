#include "driver/console/gme_file.h"

#include "driver/child_check.h"

#include <algorithm>
#include <cctype>
#include <gme/gme.h>
#include <string_view>

namespace kavo::console {
namespace {

// What the survival check plays of each song, and how long it may take in all. Only the first
// songs: libgme counts 256 in a file that holds no count (HES, the older KSS), and it searches
// ahead for sound in each silent one, about 11 ms a song here, so that all 256 would keep
// every such file from starting for seconds, or fail the check by its alarm.
constexpr int kSurvivalSongs = 16;
constexpr int kSurvivalFrames = 48000 / 4;
constexpr unsigned kSurvivalSeconds = 5;

std::string Upper(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

}  // namespace

void EmuDelete::operator()(Music_Emu* emu) const { gme_delete(emu); }

namespace {

// An AY file is records linked by pointers relative to where each is stored (big-endian), and
// libgme follows them without looking where they lead: one out of the file fails its assertion,
// which ends the program, even where it only reads the file's names. The records it follows:
// the header's strings and song table; each song's name and data; its points and blocks.
class AyRecords {
 public:
  explicit AyRecords(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool Hold() const {
    if (bytes_.size() < 0x14) return false;
    size_t table = 0;
    if (!String(0x0C) || !String(0x0E) || !Target(0x12, 4, table)) return false;
    const size_t songs = size_t{bytes_[0x10]} + 1;
    if (table + 4 * songs > bytes_.size()) return false;
    for (size_t song = 0; song < songs; ++song) {
      const size_t entry = table + 4 * song;
      size_t data = 0, points = 0, block = 0;
      if (!String(entry) || !Target(entry + 2, 14, data) || !Target(data + 10, 6, points) ||
          !Target(data + 12, 2, block)) {
        return false;
      }
      // Blocks of address, length and data, up to an address of 0.
      for (size_t n = 0; Word(block) != 0; ++n, block += 6) {
        size_t from = 0;
        if (n >= 0x10000 || block + 6 > bytes_.size() || !Target(block + 4, 0, from)) return false;
        if (block + 8 > bytes_.size()) return false;  // room for the next address
      }
    }
    return true;
  }

 private:
  uint16_t Word(size_t at) const { return static_cast<uint16_t>(bytes_[at] << 8 | bytes_[at + 1]); }
  // The pointer at `at` leads to `size` bytes inside the file.
  bool Target(size_t at, size_t size, size_t& target) const {
    if (at + 2 > bytes_.size()) return false;
    const long to = static_cast<long>(at) + static_cast<int16_t>(Word(at));
    if (to < 0 || static_cast<size_t>(to) + size > bytes_.size()) return false;
    target = static_cast<size_t>(to);
    return true;
  }
  // The pointer at `at` leads to a string ended inside the file.
  bool String(size_t at) const {
    size_t text = 0;
    if (!Target(at, 0, text)) return false;
    return std::find(bytes_.begin() + static_cast<ptrdiff_t>(text), bytes_.end(), 0) !=
           bytes_.end();
  }

  std::span<const uint8_t> bytes_;
};

bool IsAy(std::span<const uint8_t> bytes) {
  constexpr std::string_view kAy = "ZXAYEMUL";
  return bytes.size() >= kAy.size() && std::equal(kAy.begin(), kAy.end(), bytes.begin());
}

}  // namespace

Emu OpenEmu(std::span<const uint8_t> bytes, int rate_hz, std::string* problem) {
  Music_Emu* emu = nullptr;
  if (bytes.empty()) {
    if (problem) *problem = "an empty file";
    return nullptr;
  }
  if (IsAy(bytes) && !AyRecords(bytes).Hold()) {
    if (problem) *problem = "its records lead out of the file";
    return nullptr;
  }
  if (const gme_err_t error =
          gme_open_data(bytes.data(), static_cast<long>(bytes.size()), &emu, rate_hz)) {
    if (problem) *problem = error;
    return nullptr;
  }
  Emu out(emu);
  if (gme_track_count(emu) < 1) {
    if (problem) *problem = "holds no song";
    return nullptr;
  }
  return out;
}

int VoiceRateHz(const Music_Emu* emu) {
  constexpr int kRateHz = 16000, kSpcRateHz = 32000;
  return gme_type(emu) == gme_spc_type ? kSpcRateHz : kRateHz;
}

std::string OpenProblem(std::span<const uint8_t> bytes) {
  std::string problem;
  Emu emu = OpenEmu(bytes, 48000, &problem);
  if (!emu) return problem;
  if (!SurvivesPlaying(bytes)) return "libgme fails on its program";
  // A song that cannot start (its program's addresses out of place) is refused as well.
  if (const gme_err_t error = gme_start_track(emu.get(), 0)) problem = error;
  return problem;
}

bool SurvivesPlaying(std::span<const uint8_t> bytes) {
  // A song that hangs libgme ends the check with its alarm.
  return SurvivesInChild(
      [&] {
        Emu emu = OpenEmu(bytes, 48000);
        std::vector<short> sound(2 * 1024);
        const int songs = emu ? std::min(SongsIn(emu.get(), bytes), kSurvivalSongs) : 0;
        for (int s = 0; s < songs; ++s) {
          if (gme_start_track(emu.get(), s)) continue;
          for (int f = 0; f < kSurvivalFrames; f += 1024) {
            gme_play(emu.get(), static_cast<int>(sound.size()), sound.data());
          }
        }
        return true;
      },
      kSurvivalSeconds);
}

int SongsIn(Music_Emu* emu, std::span<const uint8_t> bytes) {
  const int count = gme_track_count(emu);
  // KSSX: the extended header's size at 0Eh (16 bytes from 10h), its last song's number at 1Ah.
  constexpr std::string_view kKssx = "KSSX";
  if (bytes.size() < 0x20 || !std::equal(kKssx.begin(), kKssx.end(), bytes.begin()) ||
      bytes[0x0E] < 0x10) {
    return count;
  }
  const int last = bytes[0x1A] | bytes[0x1B] << 8;
  return std::clamp(last + 1, 1, count);
}

SongTags TagsOf(Music_Emu* emu, int song) {
  SongTags tags;
  gme_info_t* info = nullptr;
  if (gme_track_info(emu, &info, song) || !info) return tags;
  tags = {info->game, info->song, info->author, info->copyright, info->system, info->length};
  if (tags.length_ms <= 0) tags.length_ms = -1;
  gme_free_info(info);
  return tags;
}

std::vector<SongTags> SongTagsIn(Music_Emu* emu, std::span<const uint8_t> bytes) {
  std::vector<SongTags> songs(static_cast<size_t>(SongsIn(emu, bytes)));
  for (size_t s = 0; s < songs.size(); ++s) songs[s] = TagsOf(emu, static_cast<int>(s));
  return songs;
}

std::optional<FileTags> ReadTags(std::span<const uint8_t> bytes) {
  const Emu emu = OpenEmu(bytes, gme_info_only);
  if (!emu) return std::nullopt;
  return FileTags{SongTagsIn(emu.get(), bytes)};
}

std::string FileTags::FileTitle() const {
  if (songs.empty()) return {};
  const SongTags& first = songs.front();
  if (songs.size() > 1 && !first.game.empty()) return first.game;
  return first.song.empty() ? first.game : first.song;
}

std::string VoiceLabel(std::string_view name) {
  struct Short {
    std::string_view word, label;
  };
  constexpr Short kShort[] = {{"Square", "SQ"}, {"Wave", "W"}, {"DSP", "V"}, {"Pulse", "P"}};
  const size_t space = name.rfind(' ');
  const std::string_view number = space == std::string_view::npos ? "" : name.substr(space + 1);
  const bool numbered =
      !number.empty() && std::isdigit(static_cast<unsigned char>(number.front())) != 0;
  if (!numbered) return Upper(name).substr(0, 3);
  const std::string_view word = name.substr(0, name.find(' '));
  std::string label = Upper(word).substr(0, 2);
  for (const Short& s : kShort) {
    if (word == s.word) label = s.label;
  }
  return (label + Upper(number)).substr(0, 3);
}

bool IsUnpitchedVoice(std::string_view name) {
  return name.find("Noise") != std::string_view::npos || name == "DMC";
}

}  // namespace kavo::console
