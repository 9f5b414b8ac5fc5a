// The CPU that runs module code: real-mode x86 over the machine's memory. The emulator library
// behind it is used by cpu.cpp alone, so another backend can take its place.
#pragma once

#include "machine/memory.h"
#include "machine/regs.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kavo {

class Machine;

enum class CallStatus {
  kReturned,        // the code returned to the caller
  kBudgetExceeded,  // stopped after its instruction budget
  kTimeExceeded,    // stopped after its wall-time limit (real time only)
  kFault,           // divide error, invalid opcode, protection fault
  kHalted,          // HLT outside the return sentinel
  kStopped,         // ended from outside by StopCall
};

struct CallOutcome {
  CallStatus status = CallStatus::kReturned;
  uint64_t instructions = 0;
  std::string report;  // what went wrong, for the user; empty when returned
  bool ok() const { return status == CallStatus::kReturned; }
};

// The emulator library this process runs with, as its shared object's file names it
// ("libx86emu.so.3.1"); the library has no version call of its own.
std::string CpuLibraryVersion();

class Cpu {
 public:
  explicit Cpu(Machine& machine);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // Runs code at target with the registers of regs (CS:IP = target, SS:SP the machine's stack)
  // until it returns: with RETF for a far call, with IRET when entered as an interrupt (flags
  // pushed first). regs receives the registers and flags as the code left them. Reentrant: a
  // native handler reached from inside a call may call again; the outer call resumes intact.
  CallOutcome Call(FarPtr target, Regs& regs, bool as_interrupt);

  // Instruction budget of one call (nested calls have their own).
  void set_budget(uint64_t instructions) { budget_ = instructions; }
  uint64_t budget() const { return budget_; }
  void set_wall_limit_ms(uint64_t ms) { wall_limit_ms_ = ms; }
  // Ends the running call at the next slice of instructions, for a watchdog (a clock event)
  // that finds a call taking too long in virtual time. Cleared when an outermost call begins.
  void StopCall() { stop_call_ = true; }

  int depth() const { return depth_; }
  uint64_t instructions_executed() const { return total_instructions_; }

  struct Impl;

 private:
  Machine& machine_;
  std::unique_ptr<Impl> impl_;
  uint64_t budget_ = 50'000'000;
  uint64_t wall_limit_ms_ = 3000;
  int depth_ = 0;
  bool stop_call_ = false;
  uint64_t total_instructions_ = 0;
};

}  // namespace kavo
