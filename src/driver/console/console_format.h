// The console family's line of the format table (formats.cpp): the music of game consoles and
// home computers that libgme plays by running each file's own program on the machine's CPU and
// sound chips: NSF and NSFE (NES), SPC (Super Famicom), GBS (Game Boy), HES (PC Engine), KSS
// (MSX), AY (ZX Spectrum, Amstrad CPC) and SAP (Atari). Most hold several songs.
#pragma once

#include "driver/formats.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavo::console {

inline constexpr std::array<std::string_view, 8> kExtensions = {"nsf", "nsfe", "spc", "gbs",
                                                                "hes", "kss",  "ay",  "sap"};

// The formats' magic bytes ("NESM\x1A", "NSFE", "SNES-SPC700", "GBS", "HESM", "KSCC", "KSSX",
// "ZXAYEMUL", "SAP\r\n").
bool IsConsoleMusic(std::span<const uint8_t> bytes);
// The game's name for a file of several songs, else the song's (the tags as stored).
std::optional<std::string> Title(std::span<const uint8_t> bytes);
int SongCount(std::span<const uint8_t> bytes);
std::unique_ptr<Backend> Make(const FormatContext& context);
// libgme's reason for refusing the file; empty when it plays.
std::string WhyNot(std::span<const uint8_t> bytes);

}  // namespace kavo::console
