// The MIDI driver's cost: rendering a demo song with all sixteen channels busy, per second of
// music (the synthesizer, the sequencer and the per-channel levels together).
#include "driver/player.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void BM_RenderDemoSongSecond(benchmark::State& state) {
  std::ifstream in(std::string(KAVO_DATA_DIR) + "/KIRAKIRA.MID", std::ios::binary);
  const std::vector<uint8_t> song(std::istreambuf_iterator<char>(in), {});
  kavo::midi::Player player({"/usr/share/sounds/sf2/TimGM6mb.sf2"});
  if (player.Play(song) != kavo::midi::SmfError::kNone) {
    state.SkipWithError("the demo song did not load");
    return;
  }
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state) {
    for (int done = 0; done < kavo::midi::Player::kRateHz; done += 1024) {
      player.Render(out.data(), 1024);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("per second of music");
}
BENCHMARK(BM_RenderDemoSongSecond)->Unit(benchmark::kMillisecond);

}  // namespace
