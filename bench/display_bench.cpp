// Drawing one 80-column line of 12-row text, and composing one full frame.
#include "machine/machine.h"
#include "pc98/graphics_screen.h"
#include "pc98/primitives.h"
#include "pc98/text.h"
#include "shell/program.h"

#include <benchmark/benchmark.h>

#include <string>

namespace kavo {
namespace {

void BM_DrawText12SingleByteLine(benchmark::State& state) {
  Machine machine;
  AttachMachine(&machine);
  const std::string line(80, 'W');
  for (auto _ : state) DrawText12(VramPosition(200, 0), line.c_str(), 15);
  AttachMachine(nullptr);
}
BENCHMARK(BM_DrawText12SingleByteLine);

void BM_DrawText12KanjiLine(benchmark::State& state) {
  Machine machine;
  AttachMachine(&machine);
  std::string line;
  for (int i = 0; i < 40; ++i) line += "\x8A\xBF";  // 40 two-column characters through the CG ROM
  for (auto _ : state) DrawText12(VramPosition(200, 0), line.c_str(), 15);
  AttachMachine(nullptr);
}
BENCHMARK(BM_DrawText12KanjiLine);

void BM_ComposeRgba(benchmark::State& state) {
  Machine machine;
  AttachMachine(&machine);
  SetPaletteBrightness(100);
  for (int row = 0; row < 400; row += 16) {
    DrawText16(VramPosition(row, 0), std::string(80, char('A' + row % 26)).c_str(), 13);
  }
  machine.display().SetGraphicsLayer(true);
  const std::string console = "KAVO console line\r\n";
  for (int i = 0; i < 25; ++i) {
    machine.display().ConsoleWrite(
        {reinterpret_cast<const uint8_t*>(console.data()), console.size()});
  }
  std::vector<uint8_t> frame(Display::kFrameBytes);
  for (auto _ : state) {
    machine.display().ComposeRgba(
        std::span<uint8_t, Display::kFrameBytes>(frame.data(), frame.size()));
    benchmark::DoNotOptimize(frame.data());
  }
  AttachMachine(nullptr);
}
BENCHMARK(BM_ComposeRgba);

}  // namespace
}  // namespace kavo
