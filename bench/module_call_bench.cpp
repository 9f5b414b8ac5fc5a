// The cost of entering a module: one round trip through the call gate, and one interrupt-time
// entry (ModFrame).
#include "machine/machine.h"
#include "module/call_gate.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kavo {
namespace {

// A machine with the core blocks and a module file placed as the loader places it.
class ModuleBench {
 public:
  explicit ModuleBench(const char* file_name) {
    AttachMachine(&machine_);
    if (AllocateCoreBlocks() != 0) std::abort();
    std::ifstream in(std::filesystem::path(KAVO_MODULE_DIR) / file_name, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    if (file.size() < 6) std::abort();
    machine_.memory().CopyIn(MakeFar(ModuleEntry().seg, 4), std::span(file).subspan(4));
  }
  ~ModuleBench() { AttachMachine(nullptr); }

 private:
  Machine machine_;
};

void BM_CallModuleRoundTrip(benchmark::State& state) {
  ModuleBench bench("PING.KMD");
  for (auto _ : state) {
    ModStart();
    benchmark::DoNotOptimize(TheModuleRegs().ax);
  }
}
BENCHMARK(BM_CallModuleRoundTrip);

// The same entry into the module that returns at once, and into one that records the frame
// (about 20 instructions: its dispatch and four stores).
void BM_ModFrame(benchmark::State& state) {
  ModuleBench bench(state.range(0) == 0 ? "PING.KMD" : "LOOP.KMD");
  for (auto _ : state) ModFrame();
}
BENCHMARK(BM_ModFrame)->Arg(0)->Arg(1);

}  // namespace
}  // namespace kavo

BENCHMARK_MAIN();
