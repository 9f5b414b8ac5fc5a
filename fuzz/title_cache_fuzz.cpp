// libFuzzer target for the title cache reader: the input is the cache file of module TESTMOD
// in the current directory; it is opened, looked up for a few names (one of them the first name
// the file itself lists) and closed.
#include "browse/title_cache.h"
#include "fuzz/fuzz_program.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavo;
  fuzz::FuzzProgram program;
  Machine& machine = program.machine;
  Memory& memory = machine.memory();
  constexpr uint16_t kModuleId = 0x1040;
  const FarPtr work1 = machine.heap().Allocate(1024 + 256);
  if (work1.IsNull()) std::abort();
  Shared().work1 = work1;
  Shared().workSize1 = 1024;
  Shared().moduleIdOffset = kModuleId;
  memory.WriteString(MakeFar(App().moduleImage.seg, kModuleId), "TESTMOD ");
  program.WriteFile("TESTMOD.DIR", {reinterpret_cast<const char*>(data), size});

  if (OpenTitleCache() != 0) return 0;
  std::string first;
  for (size_t i = 48; i < size && i < 48 + 13 && data[i] != 0; ++i) {
    first.push_back(static_cast<char>(data[i]));
  }
  const FarPtr name = MakeFar(0xD000, 0);
  for (const std::string& n : {first, std::string("A.MID"), std::string()}) {
    memory.WriteString(name, n);
    LookupTitle(name);
  }
  CloseTitleCache();
  return 0;
}
