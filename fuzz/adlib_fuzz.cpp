// libFuzzer target for the AdLib family: AdPlug's loaders and players fed through the family's
// own file provider. The first byte picks the name's extension (one of the family's, or none),
// the rest is the file; a file loaded plays for a moment and tells its information lines.
#include "driver/adlib/adlib_format.h"
#include "driver/adlib/adlib_player.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& extensions = kavo::adlib::kExtensions;
  const std::span<const uint8_t> file(data + 1, size - 1);
  kavo::adlib::Player player;
  if (data[0] < extensions.size()) {
    player.SetSource("A:\\SONG." + std::string(extensions[data[0]]), nullptr);
  } else {
    (void)kavo::adlib::IsAdlib(file);
    (void)kavo::adlib::Title(file);
    (void)kavo::adlib::SongCount(file);
  }
  if (player.Load(file) != kavo::LoadError::kNone) return 0;
  std::vector<int16_t> sound(2 * 4800);
  player.Render(sound.data(), 4800);
  for (int c = 0; c < player.channel_count(); ++c) (void)player.channel(c);
  (void)player.Info();
  if (player.song_count() > 1) (void)player.StartSong(player.song_count() - 1);
  return 0;
}
