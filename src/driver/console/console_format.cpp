/*
 * Recognises console music by its first bytes and reads titles, song counts and reasons for
 * refusal. Title, SongCount and WhyNot test those bytes first, so other data never reaches
 * ReadTags or OpenProblem from here.
 */
#include "driver/console/console_format.h"

#include "driver/console/console_player.h"
#include "driver/console/gme_file.h"

#include <algorithm>

namespace kavo::console {

bool IsConsoleMusic(std::span<const uint8_t> bytes) {
  constexpr std::string_view kMagics[] = {"NESM\x1A", "NSFE", "SNES-SPC700", "GBS",    "HESM",
                                          "KSCC",     "KSSX", "ZXAYEMUL",    "SAP\r\n"};
  return std::any_of(std::begin(kMagics), std::end(kMagics), [&](std::string_view magic) {
    // The size comes first: equal would read past the end of a file shorter than the magic.
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  });
}

std::optional<std::string> Title(std::span<const uint8_t> bytes) {
  if (!IsConsoleMusic(bytes)) return std::nullopt;
  const std::optional<FileTags> tags = ReadTags(bytes);
  if (!tags) return std::nullopt;
  return tags->FileTitle();
}

int SongCount(std::span<const uint8_t> bytes) {
  const std::optional<FileTags> tags = IsConsoleMusic(bytes) ? ReadTags(bytes) : std::nullopt;
  // Bytes that are not console music, or whose tags cannot be read, count as one song.
  return tags ? static_cast<int>(tags->songs.size()) : 1;
}

std::unique_ptr<Backend> Make(const FormatContext&) { return std::make_unique<Player>(); }

std::string WhyNot(std::span<const uint8_t> bytes) {
  if (!IsConsoleMusic(bytes)) return "not a console music file";
  return std::string(OpenProblem(bytes));
}

}  // namespace kavo::console
