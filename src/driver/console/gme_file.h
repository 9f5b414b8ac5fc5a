// libgme's side of the console family: an emulator opened on a file, the file's tags per song,
// and the labels of libgme's voices.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct Music_Emu;

namespace kavo::console {

struct EmuDelete {
  void operator()(Music_Emu* emu) const;
};
using Emu = std::unique_ptr<Music_Emu, EmuDelete>;

// An emulator rendering the file at rate_hz, or null (problem says why, when given).
Emu OpenEmu(std::span<const uint8_t> bytes, int rate_hz, std::string* problem = nullptr);
// The rate a voice alone is rendered at for its level and pitch: tones up to about 6 kHz (above
// the piano's top C) are found in 16 kHz of sound, at little more than a third of an emulator's
// cost at 48 kHz (12 kHz still finds the top C, but a voice's level in it is lower by enough to
// move the meters); an SPC at its DSP's own 32 kHz, which libgme would resample at a cost beyond
// that of the analysis of twice the frames.
int VoiceRateHz(const Music_Emu* emu);
// libgme's reason for refusing the file, or empty.
std::string OpenProblem(std::span<const uint8_t> bytes);
// libgme 0.6.3 crashes, or fails an assertion, on some damaged files as it starts or plays their
// songs (a play routine outside the program, a file without its program): whether starting each
// song and playing its first quarter second, in a child process, comes back without a fault.
bool SurvivesPlaying(std::span<const uint8_t> bytes);
// The songs of a file libgme has opened. libgme counts 256 in every KSS; the extended form
// (KSSX) says in its own header which is its last.
int SongsIn(Music_Emu* emu, std::span<const uint8_t> bytes);

// One song's tags as the file stores them (NSF and GBS headers, NSFE's chunks, SPC's ID666,
// ...); empty where the file has none.
struct SongTags {
  std::string game, song, author, copyright, system;
  int length_ms = -1;  // the file's own length for the song, -1 for none
};

struct FileTags {
  std::vector<SongTags> songs;
  // The Filer's title: the game for a file of several songs, else the song's name, else the
  // game.
  std::string FileTitle() const;
};

// The tags of every song, read without an emulator; nullopt when libgme refuses the file.
std::optional<FileTags> ReadTags(std::span<const uint8_t> bytes);
SongTags TagsOf(Music_Emu* emu, int song);
// Every song's tags, in order.
std::vector<SongTags> SongTagsIn(Music_Emu* emu, std::span<const uint8_t> bytes);

// A voice's label of at most three characters from libgme's name: a word and its number as
// the word's short form and the number ("Square 1" "SQ1", "Wave 3" "W3", "DSP 8" "V8", "FM 2"
// "FM2"); a name without a number as its first three letters ("Triangle" "TRI", "Noise" "NOI",
// "DMC").
std::string VoiceLabel(std::string_view name);
// Whether a voice has no pitch to show (noise, and sample playback on the NES).
bool IsUnpitchedVoice(std::string_view name);

}  // namespace kavo::console
