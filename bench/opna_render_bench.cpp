// The YM2608 core's cost: one second of 48 kHz output with all six FM channels playing a
// two-carrier patch with feedback and the LFO on (the FM engine, the envelopes and the
// resampler together).
#include "machine/sound/opn.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void PlayChord(kavo::sound::Ym2608& chip) {
  static constexpr uint8_t kSlots[4] = {0x0, 0x8, 0x4, 0xC};
  static constexpr uint8_t kOperator[4][7] = {{0x71, 30, 0x1F, 8, 3, 0x46, 0},
                                              {0x01, 8, 0x1C, 10, 2, 0x26, 0},
                                              {0x32, 40, 0x1F, 6, 0, 0x35, 0},
                                              {0x01, 10, 0x5D, 9, 3, 0x37, 0}};
  static constexpr uint16_t kFnums[6] = {618, 694, 779, 825, 926, 1039};
  chip.Write(0, 0x29, 0x80);  // all six FM channels
  chip.Write(0, 0x22, 0x0B);
  for (int c = 0; c < 6; ++c) {
    const int bank = c / 3;
    const uint8_t low = static_cast<uint8_t>(c % 3);
    for (int op = 0; op < 4; ++op) {
      for (int r = 0; r < 7; ++r) {
        chip.Write(bank, static_cast<uint8_t>(0x30 + 0x10 * r + kSlots[op] + low),
                   kOperator[op][r]);
      }
    }
    chip.Write(bank, 0xB0 + low, 0x2C);
    chip.Write(bank, 0xB4 + low, 0xF3);
    chip.Write(bank, 0xA4 + low, static_cast<uint8_t>((4 << 3) | (kFnums[c] >> 8)));
    chip.Write(bank, 0xA0 + low, static_cast<uint8_t>(kFnums[c] & 0xFF));
    chip.Write(0, 0x28, static_cast<uint8_t>(0xF0 | (bank * 4 + low)));
  }
}

void BM_Ym2608SixChannelsSecond(benchmark::State& state) {
  kavo::sound::Ym2608 chip;
  PlayChord(chip);
  std::vector<float> out(2 * 1024);
  for (auto _ : state) {
    for (int done = 0; done < kavo::sound::kOutputRate; done += 1000) {
      chip.Render(out.data(), 1000);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("per second of sound");
}
BENCHMARK(BM_Ym2608SixChannelsSecond)->Unit(benchmark::kMillisecond);

}  // namespace
