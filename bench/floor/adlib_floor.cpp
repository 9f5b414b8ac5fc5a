// The floor of playing an AdLib song: the file loaded by AdPlug and rendered by its Nuked OPL3
// emulator at 48 kHz, the player's update() at its timer rate, nothing else; woken at a fixed
// rate and rendering the frames due since (as KAVO's headless real time does), for SECONDS of
// wall time. The song loops as AdPlug's players do.
//
// Usage: adlib_floor FILE BATCH_FRAMES SECONDS
#include "paced.h"

#include <adplug/adplug.h>
#include <adplug/nemuopl.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: adlib_floor FILE BATCH_FRAMES SECONDS\n");
    return 2;
  }
  constexpr int kRateHz = 48000;
  CNemuopl opl(kRateHz);
  std::unique_ptr<CPlayer> player(CAdPlug::factory(argv[1], &opl));
  if (!player) {
    std::fprintf(stderr, "adlib_floor: AdPlug cannot read %s\n", argv[1]);
    return 1;
  }
  const size_t batch = std::strtoul(argv[2], nullptr, 10);
  const double seconds = std::strtod(argv[3], nullptr);
  std::vector<short> pcm;
  double to_tick = 0;
  kavo::bench::RenderPaced(batch, seconds, [&](size_t frames) {
    pcm.assign(frames * 2, 0);
    size_t done = 0;
    while (done < frames) {
      while (to_tick <= 0) {
        player->update();
        to_tick += kRateHz / player->getrefresh();
      }
      const auto n = std::min(frames - done, static_cast<size_t>(to_tick + 0.999999));
      opl.update(pcm.data() + done * 2, static_cast<int>(n));
      to_tick -= static_cast<double>(n);
      done += n;
    }
    double sum = 0;
    for (const short s : pcm) sum += s;
    return sum;
  });
  return 0;
}
