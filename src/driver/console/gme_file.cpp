#include "driver/console/gme_file.h"

#include "driver/child_check.h"

#include <algorithm>
#include <cctype>
#include <gme/gme.h>

namespace kavo::console {
namespace {

// What the survival check plays of each song, and how long it may take in all.
constexpr int kSurvivalSongs = 256;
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

Emu OpenEmu(std::span<const uint8_t> bytes, int rate_hz, std::string* problem) {
  Music_Emu* emu = nullptr;
  if (bytes.empty()) {
    if (problem) *problem = "an empty file";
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
        const int songs = emu ? std::min(gme_track_count(emu.get()), kSurvivalSongs) : 0;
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

SongTags TagsOf(Music_Emu* emu, int song) {
  SongTags tags;
  gme_info_t* info = nullptr;
  if (gme_track_info(emu, &info, song) || !info) return tags;
  tags = {info->game, info->song, info->author, info->copyright, info->system, info->length};
  if (tags.length_ms <= 0) tags.length_ms = -1;
  gme_free_info(info);
  return tags;
}

std::optional<FileTags> ReadTags(std::span<const uint8_t> bytes) {
  const Emu emu = OpenEmu(bytes, gme_info_only);
  if (!emu) return std::nullopt;
  FileTags tags;
  for (int s = 0; s < gme_track_count(emu.get()); ++s) tags.songs.push_back(TagsOf(emu.get(), s));
  return tags;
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
