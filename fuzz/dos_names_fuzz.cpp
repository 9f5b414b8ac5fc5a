// libFuzzer target for the DOS name mapping: the input is a list of host file names (one a
// line). The files are made, listed through DOS find first/next as 8.3 names (long names get
// aliases, UTF-8 becomes Shift-JIS), and each listed name is opened and closed through DOS.
// Each line also goes through the code page conversion both ways.
#include "fuzz/fuzz_program.h"
#include "shell/dos_calls.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavo;
  fuzz::FuzzProgram program;
  Machine& machine = program.machine;
  Memory& memory = machine.memory();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  for (size_t start = 0; start < input.size() && names.size() < 32;) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string name(input.substr(start, end - start));
    start = end + 1;
    machine.dos().codepage().ToUtf8(name);
    machine.dos().codepage().FromUtf8(name);
    // What a host file name can hold.
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      continue;
    }
    names.push_back(name);
  }
  for (const std::string& name : names) {
    std::ofstream(fuzz::FuzzDirectory() / name).put('x');
  }

  const FarPtr dta = MakeFar(0xD000, 0);
  const FarPtr pattern = MakeFar(0xD000, 0x100);
  const FarPtr path = MakeFar(0xD000, 0x200);
  DosSetTransferArea(dta);
  memory.WriteString(pattern, "A:\\*.*");
  for (int found = DosFindFirst(pattern, 0x37), n = 0; found == 0 && n < 64;
       found = DosFindNext(), ++n) {
    memory.WriteString(path, "A:\\" + memory.ReadString(dta + 0x1E, 13));
    const int handle = DosOpen(path, 0);
    if (handle >= 0) DosClose(handle);
  }
  return 0;
}
