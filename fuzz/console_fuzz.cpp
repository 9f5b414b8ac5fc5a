// libFuzzer target for the console family's loader: any bytes either give the short error or a
// file whose songs start, render, and report their voices, labels and information lines.
#include "driver/console/console_format.h"
#include "driver/console/console_player.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  kavo::console::Title(file);
  const int songs = kavo::console::SongCount(file);
  kavo::console::WhyNot(file);
  kavo::console::Player player;
  const auto error = player.Load(file);
  if (error != kavo::LoadError::kNone) {
    if (error != kavo::LoadError::kBrokenModule) std::abort();
    return 0;
  }
  if (player.song_count() < 1 || player.song_count() != songs) std::abort();
  std::vector<int16_t> out(2 * 1024);
  for (int song = 0; song < std::min(player.song_count(), 3); ++song) {
    if (player.StartSong(song) != kavo::LoadError::kNone) continue;
    for (int i = 0; i < 4; ++i) player.Render(out.data(), 1024);
  }
  if (player.channel_count() > kavo::kMaxChannels) std::abort();
  for (int ch = 0; ch < player.channel_count(); ++ch) {
    player.channel(ch);
    if (player.channel_label(ch).view().size() > kavo::Backend::kLabelChars) std::abort();
  }
  if (player.Info().empty()) std::abort();
  return 0;
}
