// The play display's per-frame work: RefreshPlayDisplay with 16 status lines that all change,
// and DrawLevelMeters with 28 columns. The module is a stand-in whose entry traps into C++.
#include "machine/frame_composer.h"
#include "machine/machine.h"
#include "pc98/vsync.h"
#include "play/keyboard_display.h"
#include "play/level_meters.h"
#include "play/main_screen.h"
#include "play/status_lines.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

namespace kavo {
namespace {

constexpr uint8_t kTrapVector = 0xE7;

class PlayBench {
 public:
  explicit PlayBench(uint8_t lineCount) {
    AttachMachine(&machine_);
    AllocateCoreBlocks();
    const uint16_t seg = App().moduleImage.seg;
    machine_.memory().CopyIn(MakeFar(seg, 6), std::vector<uint8_t>{0xCD, kTrapVector, 0xCB});
    machine_.SetService(kTrapVector, [this](Regs& regs) { OnModuleCall(regs); });
    ModuleShared& shared = Shared();
    shared.moduleFlags = kModuleLivePlayData;
    shared.lineCount = lineCount;
    shared.trackCount = lineCount;
    shared.meterChannelCount = 28;
    shared.channelLabelOffset = 0x4000;
    AppState& app = App();
    for (size_t i = 0; i < 12; ++i) {
      app.noteNames[i] = MakeFar(seg, static_cast<uint16_t>(0x3100 + 3 * i));
      machine_.memory().WriteString(app.noteNames[i], "c ");
    }
    ClearNoteLists();
    DrawMainScreen();
    SetStatusLineLayout(lineCount);
    InstallVsyncHandler();
  }
  ~PlayBench() {
    RemoveVsyncHandler();
    AttachMachine(nullptr);
  }

  void NextFrame() {
    ++frame_;
    machine_.RunFor(Machine::kVsyncPeriodNs);
  }
  Machine& machine() { return machine_; }
  uint64_t lines_built() const { return lines_built_; }

 private:
  // A line of about 45 columns whose numbers and notes change every frame, and two notes per
  // list that move every frame.
  void OnModuleCall(Regs& regs) {
    AppState& app = App();
    const uint8_t track = regs.ah();
    const auto v = static_cast<uint8_t>(frame_ + track);
    if (regs.al() == kModGetTrackDisplay) {
      ++lines_built_;
      const std::array<uint8_t, 32> program = {
          0x81, 0x62, 'V',  'L', 0x23, v,    0,   0x62, 'P', 'G', 0x43, v, 0, 0x80, v,    0x03,
          v,    0xFF, 0xA4, v,   v,    0x64, 'E', 'X',  'P', 'R', 0x23, v, 0, 0xC0, 0xFE, 0xFE};
      std::copy(program.begin(), program.end(), app.displayProgram.begin());
    } else if (regs.al() == kModGetTrackNotes) {
      app.noteListA.fill(0xFF);
      app.noteListB.fill(0xFF);
      app.noteListA[0] = static_cast<uint8_t>(v % 0x80 & 0x7B);
      app.noteListA[1] = static_cast<uint8_t>((v + 5) % 0x80 & 0x7B);
      app.noteListB[0] = static_cast<uint8_t>((v + 9) % 0x80 & 0x7B);
      app.noteListB[1] = static_cast<uint8_t>((v + 13) % 0x80 & 0x7B);
    }
  }

  Machine machine_;
  unsigned frame_ = 0;
  uint64_t lines_built_ = 0;
};

void BM_RefreshPlayDisplay16Lines(benchmark::State& state) {
  PlayBench bench(16);
  for (auto _ : state) {
    state.PauseTiming();
    bench.NextFrame();  // one frame: the lines are due again
    state.ResumeTiming();
    RefreshPlayDisplay();
  }
  state.counters["lines"] = benchmark::Counter(static_cast<double>(bench.lines_built()),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefreshPlayDisplay16Lines);

// The 28 meter records of a frame, all changing from frame to frame.
void SetMeters(unsigned frame) {
  for (int k = 0; k < 28; ++k) {
    uint8_t* record = App().meterData.data() + 3 * k;
    record[0] = static_cast<uint8_t>((frame + k) % 16);
    record[1] = static_cast<uint8_t>((frame * 3 + k) % 16);
    record[2] = static_cast<uint8_t>((frame + k) % 10 | 0x80);
  }
}

void BM_DrawLevelMeters28Columns(benchmark::State& state) {
  PlayBench bench(8);
  unsigned frame = 0;
  for (auto _ : state) {
    SetMeters(frame++);
    DrawLevelMeters();
  }
}
BENCHMARK(BM_DrawLevelMeters28Columns);

// One virtual second of the play display as a screen loop keeps it: per frame the vertical-sync
// handler (ModFrame, meters), the play clock's ticks, and RefreshPlayDisplay with 16 lines.
void BM_PlayDisplayVirtualSecond(benchmark::State& state) {
  PlayBench bench(16);
  constexpr int kFramesPerSecond = 56;
  for (auto _ : state) {
    for (int f = 0; f < kFramesPerSecond; ++f) {
      bench.NextFrame();
      RefreshPlayDisplay();
    }
  }
}
BENCHMARK(BM_PlayDisplayVirtualSecond)->Unit(benchmark::kMillisecond);

// The host's whole work for one display frame as the window does it: the vertical-sync handler
// with 28 changing meters, RefreshPlayDisplay with 16 changing status lines and keyboards, and
// the composition of the picture the window presents (the rows that changed). Goal: at most
// 50 µs.
void BM_DisplayFrame(benchmark::State& state) {
  PlayBench bench(16);
  FrameComposer composer;
  unsigned n = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    SetMeters(n++);
    bench.NextFrame();
    RefreshPlayDisplay();
    benchmark::DoNotOptimize(composer.Update(bench.machine().display()));
  }
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  char label[64];
  std::snprintf(label, sizeof label, "%.0f us per frame, goal <= 50 us: %s", us,
                us <= 50 ? "met" : "NOT met");
  state.SetLabel(label);
}
BENCHMARK(BM_DisplayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavo
