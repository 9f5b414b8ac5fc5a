// libFuzzer target for the module loader: the input is a module file. A file the loader takes
// then gets its work buffers with the sizes its bytes 6 to 13 give (as its start would set
// them), and frees them again.
#include "fuzz/fuzz_program.h"
#include "module/loader.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavo;
  fuzz::FuzzProgram program;
  program.WriteFile("M.KMD", {reinterpret_cast<const char*>(data), size});
  if (LoadModule("M.KMD") != 0 || size < 14) return 0;
  auto word = [data](size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); };
  ModuleShared& shared = Shared();
  shared.imageSize = word(6);
  shared.workSize1 = word(8);
  shared.workSize2 = word(10);
  shared.workSize3 = word(12);
  if (AllocateModuleBuffers() == 0) FreeModuleBuffers();
  return 0;
}
