// libFuzzer target for KAVO.CFG: the input is the file, read as at start-up, with a module
// M.KMD (XOR AX,AX; RETF: every call succeeds) in the program's directory for it to name.
#include "fuzz/fuzz_program.h"
#include "shell/config.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavo::fuzz::FuzzProgram program;
  program.WriteFile("M.KMD", std::string_view("KAVO2\0\x31\xC0\xCB", 9));
  program.WriteFile("KAVO.CFG", {reinterpret_cast<const char*>(data), size});
  kavo::ReadConfiguration();
  return 0;
}
