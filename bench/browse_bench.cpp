// The directory scan of 1,024 files, and reading their titles from the module (through the real
// call gate and the bridge module) and from a title cache.
#include "browse/file_list.h"
#include "browse/title_cache.h"
#include "browse/title_list_screen.h"
#include "machine/machine.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <vector>

namespace kavo {
namespace {

class BrowseBench {
 public:
  BrowseBench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavo-bench-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    for (int i = 0; i < 1024; ++i) {
      std::ofstream(dir_ / ("F" + std::to_string(1000 + i) + ".MID")) << "x";
    }
    machine_.dos().MapDrive(0, dir_);
    AttachMachine(&machine_);
    AllocateCoreBlocks();
    const uint16_t seg = App().moduleImage.seg;
    std::ifstream file(std::filesystem::path(KAVO_MODULE_DIR) / "BRIDGE.KMD", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    for (size_t n = 4; n < bytes.size(); ++n) {
      machine_.memory().Write8(MakeFar(seg, static_cast<uint16_t>(n)),
                               static_cast<uint8_t>(bytes[n]));
    }
    work1_ = machine_.heap().Allocate(1280);
    machine_.SetService(0xF0, [this](Regs& regs) {
      if (regs.al() == kModGetTitle)
        machine_.memory().WriteString(work1_, "A title of some length");
      if (regs.al() == kModGetTrackDisplay)
        machine_.memory().Write16(AppField(&AppState::displayProgram), 0xFEFE);
    });
    ModuleShared& shared = Shared();
    shared.work1 = work1_;
    shared.moduleFlags = kModuleGivesTitles;
    shared.titleTabWidth = 8;
    shared.extListOffset = 0x1000;
    shared.moduleIdOffset = 0x1040;
    shared.extraLabelsOffset = shared.homeKeyTextOffset = shared.infoTextOffset = 0x1080;
    shared.displayProgramPtr = AppField(&AppState::displayProgram);
    shared.noteListAPtr = AppField(&AppState::noteListA);
    shared.noteListBPtr = AppField(&AppState::noteListB);
    shared.meterDataPtr = AppField(&AppState::meterData);
    machine_.memory().WriteString(MakeFar(seg, 0x1000), "MID");
    machine_.memory().CopyIn(MakeFar(seg, 0x1040), std::string_view("BENCHMOD"));
    machine_.memory().WriteString(MakeFar(seg, 0x1080), "");
    ObtainEntryList();
    ObtainTitleStorage();
    ScanDirectory();
  }
  // Every file renamed since the cache was written: each look-up misses.
  void RenameFiles() {
    for (int i = 0; i < 1024; ++i) {
      const std::string n = std::to_string(1000 + i);
      std::filesystem::rename(dir_ / ("F" + n + ".MID"), dir_ / ("G" + n + ".MID"));
    }
    ScanDirectory();
  }
  ~BrowseBench() {
    AttachMachine(nullptr);
    std::filesystem::remove_all(dir_);
  }

 private:
  Machine machine_;
  std::filesystem::path dir_;
  FarPtr work1_;
};

void BM_ScanDirectory1024Files(benchmark::State& state) {
  BrowseBench bench;
  for (auto _ : state) ScanDirectory();
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ScanDirectory1024Files)->Unit(benchmark::kMillisecond);

void BM_ReadAllTitlesFromModule(benchmark::State& state) {
  BrowseBench bench;
  for (auto _ : state) ReadAllTitles();
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ReadAllTitlesFromModule)->Unit(benchmark::kMillisecond);

void BM_ReadAllTitlesFromCache(benchmark::State& state) {
  BrowseBench bench;
  ReadAllTitles();
  WriteTitleCache();
  for (auto _ : state) ReadAllTitles();
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ReadAllTitlesFromCache)->Unit(benchmark::kMillisecond);

void BM_ReadAllTitlesPastAStaleCache(benchmark::State& state) {
  BrowseBench bench;
  ReadAllTitles();
  WriteTitleCache();
  bench.RenameFiles();
  for (auto _ : state) ReadAllTitles();
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ReadAllTitlesPastAStaleCache)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavo
