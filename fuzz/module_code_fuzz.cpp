// libFuzzer target for module code: the input is the code at the module's entry (its first byte
// chooses the function called). Whatever the bytes do, the call ends, a failure is a failed call
// with a report, and the program goes on: an interrupt-time entry and the clock follow, with
// whatever the code did to the vector table.
#include "fuzz/fuzz_program.h"
#include "module/call_gate.h"

#include <cstdint>
#include <span>

namespace {

constexpr uint64_t kBudget = 20'000;
constexpr size_t kMaxCode = 0x4000;
constexpr uint16_t kEntryOffset = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavo;
  if (size < 2) return 0;
  fuzz::FuzzProgram program;
  Machine& machine = program.machine;
  machine.cpu().set_budget(kBudget);
  const std::span<const uint8_t> code(data + 1, std::min(size - 1, kMaxCode));
  machine.memory().CopyIn(MakeFar(ModuleEntry().seg, kEntryOffset), code);

  // A module may wait for a key that never comes: the run is stopped after two virtual seconds,
  // as the end of a key script stops the program.
  machine.At(machine.now_ns() + 2'000'000'000, [&machine] { machine.RequestStop(); });

  try {
    const uint8_t choice = data[0];
    ModuleRegs& regs = TheModuleRegs();
    if (choice & 0x80) {
      regs.ax = static_cast<uint16_t>(0x0100 | (choice & 0x8F));  // an entry from 80h on
    } else {
      regs = ModuleRegs{};
      regs.ax = static_cast<uint16_t>(choice & 0x0F);
      regs.cx = 0x1234;
    }
    CallModule(regs);
    ModTick();
    machine.RunFor(Machine::kVsyncPeriodNs * 2);
    machine.Poll();
  } catch (const MachineStopped&) {
  }
  return 0;
}
