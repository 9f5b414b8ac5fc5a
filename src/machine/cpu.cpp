// Module code on libx86emu. Its header defines short macros (u8, R_AX, F_CF): this is the only
// file that includes it.
#include "machine/cpu.h"

#include "machine/machine.h"
#include "machine/wall_clock.h"

#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

extern "C" {
#include <x86emu.h>
}

namespace kavo {

std::string CpuLibraryVersion() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&x86emu_new), &info) == 0 || info.dli_fname == nullptr) {
    return "libx86emu";
  }
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
  return (ec ? std::filesystem::path(info.dli_fname) : file).filename().string();
}

namespace {

constexpr FarPtr kSentinel{0xFFF0, memory_map::kTrapSeg};  // HLT
constexpr uint64_t kMaxSlice = 20'000;
constexpr uint16_t kStatusFlags = 0x08D5;  // CF PF AF ZF SF OF
constexpr uint16_t kIF = 0x0200;
constexpr uint16_t kTF = 0x0100;
constexpr uint8_t kTrapVector = 0xFE;

// Instruction bytes that need a look before the library decodes them: the prefixes, AAM and the
// group with IDIV.
constexpr std::array<bool, 256> kCheckedFirstBytes = [] {
  std::array<bool, 256> t{};
  for (const uint8_t b :
       {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3, 0xD4, 0xF7}) {
    t[b] = true;
  }
  return t;
}();
constexpr size_t kMaxInstructionBytes = 15;  // longer is a general-protection fault on a 386

bool IsPrefix(uint8_t b) { return b != 0xD4 && b != 0xF7 && kCheckedFirstBytes[b]; }

const char* FaultName(uint8_t vector) {
  switch (vector) {
    case 0x00:
      return "divide error";
    case 0x06:
      return "invalid opcode";
    case 0x0D:
      return "general protection fault";
    default:
      return "processor fault";
  }
}

}  // namespace

struct Cpu::Impl {
  Machine* machine = nullptr;
  x86emu_t* emu = nullptr;
  x86emu_memio_handler_t default_memio = nullptr;
  uint8_t* memory = nullptr;
  bool faulted = false;
  uint8_t fault_vector = 0;
  FarPtr fault_at;

  Regs ReadRegs() const {
    Regs r;
    r.ax = emu->x86.R_AX;
    r.bx = emu->x86.R_BX;
    r.cx = emu->x86.R_CX;
    r.dx = emu->x86.R_DX;
    r.bp = emu->x86.R_BP;
    r.si = emu->x86.R_SI;
    r.di = emu->x86.R_DI;
    r.ds = emu->x86.R_DS;
    r.es = emu->x86.R_ES;
    r.flags = static_cast<uint16_t>(emu->x86.R_FLG);
    return r;
  }

  // A segment load as the library makes it. In real mode it sets the selector and the base
  // alone, so loading the value a register holds changes nothing and is left out.
  void LoadSegment(sel_t* seg, uint16_t value) {
    if ((emu->x86.R_CR0 & 1) == 0 && seg->sel == value && seg->base == uint32_t{value} << 4) {
      return;
    }
    x86emu_set_seg_register(emu, seg, value);
  }

  void WriteRegs(const Regs& r) {
    emu->x86.R_EAX = r.ax;
    emu->x86.R_EBX = r.bx;
    emu->x86.R_ECX = r.cx;
    emu->x86.R_EDX = r.dx;
    emu->x86.R_EBP = r.bp;
    emu->x86.R_ESI = r.si;
    emu->x86.R_EDI = r.di;
    LoadSegment(emu->x86.R_DS_SEL, r.ds);
    LoadSegment(emu->x86.R_ES_SEL, r.es);
  }

  void Push16(uint16_t value) {
    emu->x86.R_SP = static_cast<uint16_t>(emu->x86.R_SP - 2);
    machine->memory().Write16(MakeFar(emu->x86.R_SS, emu->x86.R_SP), value);
  }

  FarPtr Ip() const { return MakeFar(emu->x86.R_CS, static_cast<uint16_t>(emu->x86.R_EIP)); }

  void Jump(FarPtr target) {
    LoadSegment(emu->x86.R_CS_SEL, target.seg);
    emu->x86.R_EIP = target.off;
  }

  void Fault(uint8_t vector) {
    faulted = true;
    fault_vector = vector;
    fault_at = MakeFar(emu->x86.R_CS, static_cast<uint16_t>(emu->x86.R_EIP));
  }

  uint8_t CodeByte(uint32_t offset) const {
    const bool code32 = ACC_D(emu->x86.R_CS_ACC);  // a 32-bit code segment (protected mode)
    const uint32_t ip = code32 ? emu->x86.R_EIP + offset : (emu->x86.R_EIP + offset) & 0xFFFF;
    const uint32_t linear = emu->x86.R_CS_BASE + ip;
    if (linear < Memory::kSize + 0x10000) return memory[linear & (Memory::kSize - 1)];
    return static_cast<uint8_t>(x86emu_read_byte_noperm(emu, linear));
  }

  // Runs before each instruction. The library takes three kinds of instruction the processor
  // faults on into host faults of its own: AAM 0 and the IDIV whose quotient overflows divide
  // on the host (SIGFPE), and a long run of REP prefixes overruns its disassembly buffer. They
  // end the call with the processor's own fault instead. Most instructions cost one table look.
  bool CheckInstruction() {
    uint8_t b = CodeByte(0);
    if (!kCheckedFirstBytes[b]) return false;
    size_t length = 0;
    bool operand32 = ACC_D(emu->x86.R_CS_ACC);
    while (IsPrefix(b)) {
      if (b == 0x66) operand32 = !operand32;
      if (++length >= kMaxInstructionBytes) {
        Fault(0x0D);
        return true;
      }
      b = CodeByte(static_cast<uint32_t>(length));
    }
    if (b == 0xD4 && CodeByte(static_cast<uint32_t>(length + 1)) == 0) {
      Fault(0x00);
      return true;
    }
    // IDIV (F7 /7) of the most negative dividend: no quotient fits, and the library's own
    // division of it traps on the host.
    if (b == 0xF7 && ((CodeByte(static_cast<uint32_t>(length + 1)) >> 3) & 7) == 7) {
      const bool overflow = operand32 ? emu->x86.R_EDX == 0x80000000u && emu->x86.R_EAX == 0
                                      : emu->x86.R_DX == 0x8000 && emu->x86.R_AX == 0;
      if (overflow) {
        Fault(0x00);
        return true;
      }
    }
    return false;
  }

  // The library decodes every instruction through its memory callbacks and tables, which costs
  // more than the rest of a short call. A module's entry is a dispatch (compare AL, a branch,
  // moves between registers) and an INT to its driver, so a slice begins with plain
  // instructions of these forms run here, with the results and count the library gives, until
  // the first of another form; the library runs the rest. Only in real mode without the trap
  // flag (which single-steps).
  void RunPlainInstructions() {
    x86emu_regs_t& x = emu->x86;
    while (x.R_TSC < emu->max_instr && (x.R_CR0 & 1) == 0 && !ACC_D(x.R_CS_ACC) &&
           (x.R_FLG & kTF) == 0 && (x.mode & _MODE_HALTED) == 0 && !faulted &&
           RunPlainInstruction()) {
      ++x.R_TSC;
    }
  }

  // The registers by their number in an instruction: AL CL DL BL AH CH DH BH, and AX CX DX BX
  // SP BP SI DI.
  std::array<uint8_t*, 8> reg8{};
  std::array<uint16_t*, 8> reg16{};
  void MapRegisters() {
    x86emu_regs_t& x = emu->x86;
    reg8 = {&x.R_AL, &x.R_CL, &x.R_DL, &x.R_BL, &x.R_AH, &x.R_CH, &x.R_DH, &x.R_BH};
    reg16 = {&x.R_AX, &x.R_CX, &x.R_DX, &x.R_BX, &x.R_SP, &x.R_BP, &x.R_SI, &x.R_DI};
  }
  uint8_t* Reg8(unsigned index) const { return reg8[index & 7]; }
  uint16_t* Reg16(unsigned index) const { return reg16[index & 7]; }

  static constexpr uint32_t kCF = 0x0001, kPF = 0x0004, kAF = 0x0010, kZF = 0x0040, kSF = 0x0080,
                            kOF = 0x0800;

  // Jcc: the condition of 70h + n; odd n is the even one negated.
  bool Condition(unsigned n) const {
    const uint32_t f = emu->x86.R_FLG;
    const bool sf_ne_of = ((f & kSF) != 0) != ((f & kOF) != 0);
    bool c = false;
    switch (n >> 1) {
      case 0:
        c = f & kOF;
        break;
      case 1:
        c = f & kCF;
        break;
      case 2:
        c = f & kZF;
        break;
      case 3:
        c = f & (kCF | kZF);
        break;
      case 4:
        c = f & kSF;
        break;
      case 5:
        c = f & kPF;
        break;
      case 6:
        c = sf_ne_of;
        break;
      default:
        c = (f & kZF) || sf_ne_of;
        break;
    }
    return (n & 1) ? !c : c;
  }

  // One instruction at CS:IP if it is of a plain form: CMP AL,imm8; Jcc and JMP rel8; MOV of an
  // immediate into a register; MOV between registers; INT to native code; RETF that ends the
  // call. False, with nothing changed, otherwise.
  bool RunPlainInstruction() {
    x86emu_regs_t& x = emu->x86;
    const uint16_t ip = x.R_IP;
    // An instruction that would wrap past its segment's end or the top of memory is the
    // library's.
    const uint32_t linear = x.R_CS_BASE + ip;
    if (ip > 0xFFF0 || linear > Memory::kSize - kMaxInstructionBytes) return false;
    const uint8_t* code = memory + linear;
    const uint8_t op = code[0];
    uint16_t next = ip;
    if (op == 0x3C) {
      const uint8_t a = x.R_AL;
      const uint8_t b = code[1];
      const auto r = static_cast<uint8_t>(a - b);
      uint32_t f = 0;
      if (a < b) f |= kCF;
      if (std::popcount(r) % 2 == 0) f |= kPF;
      if ((a ^ b ^ r) & 0x10) f |= kAF;
      if (r == 0) f |= kZF;
      if (r & 0x80) f |= kSF;
      if ((a ^ b) & (a ^ r) & 0x80) f |= kOF;
      x.R_FLG = (x.R_FLG & ~uint32_t{kStatusFlags}) | f;
      next = static_cast<uint16_t>(ip + 2);
    } else if ((op >= 0x70 && op <= 0x7F) || op == 0xEB) {
      next = static_cast<uint16_t>(ip + 2);
      if (op == 0xEB || Condition(op - 0x70u)) {
        next = static_cast<uint16_t>(next + static_cast<int8_t>(code[1]));
      }
    } else if (op >= 0xB0 && op <= 0xB7) {
      *Reg8(op) = code[1];
      next = static_cast<uint16_t>(ip + 2);
    } else if (op >= 0xB8 && op <= 0xBF) {
      *Reg16(op) = static_cast<uint16_t>(code[1] | (code[2] << 8));
      next = static_cast<uint16_t>(ip + 3);
    } else if (op >= 0x88 && op <= 0x8B) {
      const uint8_t modrm = code[1];
      if ((modrm >> 6) != 3) return false;  // a memory operand
      const unsigned reg = modrm >> 3;
      const unsigned rm = modrm;
      const bool to_rm = op == 0x88 || op == 0x89;
      if (op == 0x88 || op == 0x8A) {
        *Reg8(to_rm ? rm : reg) = *Reg8(to_rm ? reg : rm);
      } else {
        *Reg16(to_rm ? rm : reg) = *Reg16(to_rm ? reg : rm);
      }
      next = static_cast<uint16_t>(ip + 2);
    } else if (op == 0xCB) {
      // RETF to the sentinel, and its HLT; otherwise the library's.
      return ServeReturnToSentinel(x.R_TSC);
    } else if (op == 0xCD) {
      // INT imm8 where its vector leads to native code; otherwise the library's.
      const uint8_t vector = code[1];
      x.R_EIP = static_cast<uint16_t>(ip + 2);
      if (ServeInterrupt(vector, true)) return true;
      x.R_EIP = ip;
      return false;
    } else {
      return false;
    }
    x.R_EIP = next;
    return true;
  }

  uint16_t Pop16() {
    const uint16_t value = machine->memory().Read16(MakeFar(emu->x86.R_SS, emu->x86.R_SP));
    emu->x86.R_SP = static_cast<uint16_t>(emu->x86.R_SP + 2);
    return value;
  }

  // A resident driver's vector leads to its native handler through two jumps: a JMP SHORT over
  // its signature, then a JMP FAR to the handler's stub, whose INT FEh and IRET follow. Run
  // instruction by instruction that is five instructions of the library's for every call of the
  // driver, most of the cost of a short module call. So a software interrupt whose vector leads
  // there is served here as those instructions would have served it: the same frame on the
  // stack, the same registers and flags for the handler and after its IRET, and the same count
  // of instructions. Only where the five would have run within this slice, in real mode with the
  // vector table at 0, and with the stub as the machine wrote it; otherwise (and for anything
  // else) the library runs the code.
  static constexpr uint64_t kResidentJumpInstructions = 4;  // after the INT: JMP, JMP, INT, IRET

  bool ServeThroughResidentJumps(FarPtr target) {
    x86emu_regs_t& x = emu->x86;
    if ((x.R_CR0 & 1) != 0 || ACC_D(x.R_CS_ACC) || ACC_D(x.R_SS_ACC) || x.R_IDT_BASE != 0 ||
        x.R_SP < 6 || x.R_TSC + kResidentJumpInstructions >= emu->max_instr) {
      return false;
    }
    Memory& mem = machine->memory();
    if (mem.Read8(target) != 0xEB) return false;  // JMP SHORT
    const FarPtr far_jump =
        target + static_cast<uint16_t>(2 + static_cast<int8_t>(mem.Read8(target + 1)));
    if (mem.Read8(far_jump) != 0xEA) return false;  // JMP FAR
    const FarPtr stub{mem.Read16(far_jump + 1), mem.Read16(far_jump + 3)};
    if (!machine->IsNativeStub(stub) || mem.Read8(stub) != 0xCD ||
        mem.Read8(stub + 1) != kTrapVector) {
      return false;
    }
    // The INT's frame, and its flags.
    Push16(static_cast<uint16_t>(x.R_FLG));
    Push16(x.R_CS);
    Push16(x.R_IP);
    x.R_FLG &= ~uint32_t{kIF | kTF};
    // The stub's INT FEh, served as OnInterrupt serves it.
    Regs regs = ReadRegs();
    const CallOutcome outcome = machine->InvokeHandler(stub, regs);
    if (!outcome.ok()) machine->Report(outcome.report);
    WriteRegs(regs);
    x.R_FLG = (x.R_FLG & ~uint32_t{kStatusFlags}) | (regs.flags & kStatusFlags);
    x.R_TSC += kResidentJumpInstructions - 1;
    if (mem.Read8(stub + 2) != 0xCF) {
      Jump(stub + 2);  // not the stub's IRET any more: the library runs whatever is there
      return true;
    }
    const uint16_t ip = Pop16();
    const uint16_t cs = Pop16();
    x.R_FLG = Pop16() | 0x0002u;
    LoadSegment(x.R_CS_SEL, cs);
    x.R_EIP = ip;
    x.R_TSC += 1;
    // R_TSC does not count the INT yet: the RETF is the next after it.
    ServeReturnToSentinel(x.R_TSC + 1);
    return true;
  }

  // A module function that forwards to its driver returns with a RETF right after the INT, to
  // the sentinel's HLT, which ends the call: two more instructions of the library's for every
  // call. Where both would have run within this slice they are served here as they would have
  // run: the return address popped, CS:IP after the HLT, the run halted, the same count. The
  // RETF at CS:IP is instruction number `at`; R_TSC is left at the HLT's, which its caller
  // counts as it counts its own last instruction. False, with nothing changed, otherwise.
  bool ServeReturnToSentinel(uint64_t at) {
    x86emu_regs_t& x = emu->x86;
    if (at + 1 >= emu->max_instr || x.R_SP > 0xFFFC || (x.R_FLG & kTF)) {
      return false;  // a trap flag left to the library, which single-steps as it does
    }
    Memory& mem = machine->memory();
    if (mem.Read8(Ip()) != 0xCB) return false;  // RETF
    const FarPtr sp = MakeFar(x.R_SS, x.R_SP);
    if (FarPtr{mem.Read16(sp), mem.Read16(sp + 2)} != kSentinel || mem.Read8(kSentinel) != 0xF4) {
      return false;
    }
    x.R_SP = static_cast<uint16_t>(x.R_SP + 4);
    Jump(kSentinel + 1);
    x.R_TSC = at + 1;
    x86emu_stop(emu);
    return true;
  }

  // A software interrupt or an exception raised by the code being run.
  int OnInterrupt(uint8_t vector, unsigned type) {
    const bool fault =
        (type & 0xFF) == INTR_TYPE_FAULT || (vector == 0 && (type & INTR_MODE_RESTART));
    if (fault) {
      faulted = true;
      fault_vector = vector;
      fault_at = MakeFar(emu->x86.saved_cs, static_cast<uint16_t>(emu->x86.saved_eip));
      x86emu_stop(emu);
      return 1;
    }
    return ServeInterrupt(vector, (type & 0xFF) == INTR_TYPE_SOFT) ? 1 : 0;
  }

  // An interrupt whose vector leads to native code, served natively, with CS:IP after the
  // instruction that raised it. False, with nothing changed, where the library is to go through
  // the vector table.
  bool ServeInterrupt(uint8_t vector, bool soft) {
    FarPtr target;
    if (vector == kTrapVector && emu->x86.R_CS == memory_map::kTrapSeg) {
      // Guest code reached a native stub (chained into it): run the handler, then its IRET.
      target = MakeFar(memory_map::kTrapSeg, static_cast<uint16_t>(emu->x86.R_IP - 2));
    } else {
      target = machine->GetVector(vector);
    }
    if (!machine->IsNativeStub(target)) return soft && ServeThroughResidentJumps(target);
    Regs regs = ReadRegs();
    const CallOutcome outcome = machine->InvokeHandler(target, regs);
    if (!outcome.ok()) machine->Report(outcome.report);
    WriteRegs(regs);
    emu->x86.R_FLG = (emu->x86.R_FLG & ~uint32_t{kStatusFlags}) | (regs.flags & kStatusFlags);
    return true;
  }
};

namespace {

int InterruptCallback(x86emu_t* emu, u8 vector, unsigned type) {
  return static_cast<Cpu::Impl*>(emu->_private)->OnInterrupt(vector, type);
}

int CodeCheckCallback(x86emu_t* emu) {
  return static_cast<Cpu::Impl*>(emu->_private)->CheckInstruction() ? 1 : 0;
}

// The library's own memory access looks up a page table and records access statistics for
// every byte it reads or writes, instruction fetches included. All of the mapped space is our one
// array (the first 64 KiB again above 1 MiB), readable, writable and executable, so an access
// that lies wholly in it is served here with the same result. Anything beyond goes to the
// library.
constexpr uint32_t kMappedEnd = Memory::kSize + 0x10000;

// The guest's words are stored as the host's: the low bytes of *val are the value.
static_assert(std::endian::native == std::endian::little);

// The last bytes below 1 MiB and the wrap above it, a byte at a time.
[[gnu::noinline]] unsigned EdgeMemoryAccess(x86emu_t* emu, u32 addr, u32* val, unsigned type) {
  auto* impl = static_cast<Cpu::Impl*>(emu->_private);
  const unsigned size = type & 0xFF;
  const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
  if (addr > kMappedEnd - bytes) return impl->default_memio(emu, addr, val, type);
  const bool write = (type & ~0xFFu) == X86EMU_MEMIO_W;
  uint32_t value = write ? *val : 0;
  for (unsigned i = 0; i < bytes; ++i) {
    const uint32_t at = (addr + i) & (Memory::kSize - 1);
    uint8_t& b = impl->memory[at];
    if (write) {
      if (b != static_cast<uint8_t>(value >> (8 * i)))
        impl->machine->memory().MarkParagraph(at >> 4);
      b = static_cast<uint8_t>(value >> (8 * i));
    } else {
      value |= uint32_t{b} << (8 * i);
    }
  }
  if (!write) *val = value;
  return 0;
}

[[gnu::noinline]] unsigned PortAccess(x86emu_t* emu, u32 addr, u32* val, unsigned type) {
  auto* impl = static_cast<Cpu::Impl*>(emu->_private);
  const unsigned kind = type & ~0xFFu;
  const unsigned size = type & 0xFF;
  PortBus& ports = impl->machine->ports();
  const auto port = static_cast<uint16_t>(addr);
  if (kind == X86EMU_MEMIO_I) {
    if (size == X86EMU_MEMIO_8) {
      *val = ports.In8(port);
    } else if (size == X86EMU_MEMIO_16) {
      *val = ports.In16(port);
    } else {
      *val = ports.In16(port) | (uint32_t{ports.In16(static_cast<uint16_t>(port + 2))} << 16);
    }
    return 0;
  }
  if (kind == X86EMU_MEMIO_O) {
    if (size == X86EMU_MEMIO_8) {
      ports.Out8(port, static_cast<uint8_t>(*val));
    } else {
      ports.Out16(port, static_cast<uint16_t>(*val));
      if (size == X86EMU_MEMIO_32) {
        ports.Out16(static_cast<uint16_t>(port + 2), static_cast<uint16_t>(*val >> 16));
      }
    }
    return 0;
  }
  return impl->default_memio(emu, addr, val, type);
}

unsigned MemioCallback(x86emu_t* emu, u32 addr, u32* val, unsigned type) {
  const unsigned kind = type & ~0xFFu;
  if (kind != X86EMU_MEMIO_R && kind != X86EMU_MEMIO_W && kind != X86EMU_MEMIO_X) {
    return PortAccess(emu, addr, val, type);
  }
  if (addr > Memory::kSize - 4) return EdgeMemoryAccess(emu, addr, val, type);
  auto* impl = static_cast<Cpu::Impl*>(emu->_private);
  uint8_t* p = impl->memory + addr;
  const unsigned size = type & 0xFF;
  if (kind == X86EMU_MEMIO_W) {
    // Noted for the display, as every write to memory that changes it is.
    const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
    if (std::memcmp(p, val, bytes) != 0) {
      std::memcpy(p, val, bytes);
      Memory& memory = impl->machine->memory();
      memory.MarkParagraph(addr >> 4);
      memory.MarkParagraph((addr + bytes - 1) >> 4);
    }
  } else if (size == X86EMU_MEMIO_16) {
    uint16_t value;
    std::memcpy(&value, p, 2);
    *val = value;
  } else if (size == X86EMU_MEMIO_32) {
    std::memcpy(val, p, 4);
  } else {
    *val = *p;
  }
  return 0;
}

}  // namespace

Cpu::Cpu(Machine& machine) : machine_(machine), impl_(std::make_unique<Impl>()) {
  impl_->machine = &machine;
  impl_->emu = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
  x86emu_t* emu = impl_->emu;
  emu->_private = impl_.get();
  // The library's own pages are not set up: every access the library makes goes through the
  // memory callback, which serves our array itself (the mapped space and its wrap above 1 MiB);
  // what lies beyond, the library's default memory as before. Setting up its pages cost a
  // millisecond and a half at every start.
  uint8_t* memory = machine.memory().data();
  impl_->memory = memory;
  impl_->MapRegisters();
  x86emu_set_intr_handler(emu, InterruptCallback);
  x86emu_set_code_handler(emu, CodeCheckCallback);
  impl_->default_memio = x86emu_set_memio_handler(emu, MemioCallback);
}

Cpu::~Cpu() {
  if (impl_->emu) x86emu_done(impl_->emu);
}

CallOutcome Cpu::Call(FarPtr target, Regs& regs, bool as_interrupt) {
  x86emu_t* emu = impl_->emu;
  const bool nested = depth_ > 0;
  // A nested call (from a handler reached inside another call) keeps the outer call's whole
  // processor state and restores it afterwards.
  x86emu_regs_t saved;
  const uint64_t saved_max = emu->max_instr;
  uint16_t stack_seg = memory_map::kStackSeg;
  uint16_t stack_top = memory_map::kStackTop;
  if (nested) {
    saved = emu->x86;
    const uint16_t sp = emu->x86.R_SP;
    // An interrupt runs on the interrupted code's stack; a stack that is not ours (a module that
    // moved it) is not trusted, and the upper half of ours is used instead.
    if (emu->x86.R_SS == memory_map::kStackSeg && sp > 0x400 && sp <= memory_map::kStackTop) {
      stack_top = static_cast<uint16_t>((sp - 0x40) & ~1u);
    } else {
      stack_top = memory_map::kStackTop;
    }
  }
  if (!nested) stop_call_ = false;
  ++depth_;

  impl_->faulted = false;
  emu->x86.mode = 0;
  emu->x86.intr_type = 0;
  impl_->WriteRegs(regs);
  impl_->LoadSegment(emu->x86.R_SS_SEL, stack_seg);
  emu->x86.R_ESP = stack_top;
  emu->x86.R_EFLG = 0x0002;
  const uint16_t entry_if = machine_.interrupts_enabled() ? kIF : 0;
  if (as_interrupt) {
    impl_->Push16(static_cast<uint16_t>((regs.flags & ~(kIF | kTF)) | entry_if | 0x0002));
    impl_->Push16(kSentinel.seg);
    impl_->Push16(kSentinel.off);
    emu->x86.R_EFLG = 0x0002;  // entered with interrupts off, as through an interrupt gate
  } else {
    impl_->Push16(kSentinel.seg);
    impl_->Push16(kSentinel.off);
    emu->x86.R_EFLG = 0x0002 | entry_if;
  }
  impl_->Jump(target);

  CallOutcome outcome;
  const uint64_t start_tsc = emu->x86.R_TSC;
  const uint64_t limit = start_tsc + budget_;
  // Instructions take virtual time except in real time; a call is held to its wall-clock limit
  // wherever time follows the wall clock.
  const bool real_time = machine_.time_mode() == TimeMode::kRealTime;
  const bool wall_limit = machine_.follows_wall_clock();
  // Timed from the end of its first slice: most calls end within it and never read the clock.
  uint64_t wall_start_ns = 0;

  while (true) {
    // Due interrupts land between two instructions.
    if (const auto vector = machine_.TakeInterrupt(emu->x86.R_FLG & kIF)) {
      const FarPtr handler = machine_.GetVector(*vector);
      if (machine_.IsNativeStub(handler)) {
        Regs interrupted = impl_->ReadRegs();
        const CallOutcome inner = machine_.InvokeHandler(handler, interrupted);
        if (!inner.ok()) machine_.Report(inner.report);
      } else {
        impl_->Push16(static_cast<uint16_t>(emu->x86.R_FLG));
        impl_->Push16(emu->x86.R_CS);
        impl_->Push16(emu->x86.R_IP);
        emu->x86.R_FLG &= ~uint32_t{kIF | kTF};
        impl_->Jump(handler);
      }
      continue;
    }
    const uint64_t tsc = emu->x86.R_TSC;
    if (tsc >= limit) {
      outcome.status = CallStatus::kBudgetExceeded;
      break;
    }
    uint64_t slice = std::min<uint64_t>(kMaxSlice, limit - tsc);
    if (!real_time) {
      const uint64_t to_event = machine_.NsToNextEvent() / Machine::kNsPerInstruction;
      slice = std::max<uint64_t>(1, std::min(slice, to_event));
    }
    emu->max_instr = tsc + slice;
    impl_->RunPlainInstructions();
    if (emu->x86.R_TSC < emu->max_instr && !(emu->x86.mode & _MODE_HALTED) && !impl_->faulted) {
      x86emu_run(emu, X86EMU_RUN_MAX_INSTR);
    }
    const uint64_t ran = emu->x86.R_TSC - tsc;
    total_instructions_ += ran;
    machine_.AdvanceInstructions(ran);

    if (impl_->faulted) {
      outcome.status = CallStatus::kFault;
      break;
    }
    if (emu->x86.mode & _MODE_HALTED) {
      if (impl_->Ip() == kSentinel + 1) break;
      outcome.status = CallStatus::kHalted;
      break;
    }
    if (stop_call_) {
      stop_call_ = false;
      outcome.status = CallStatus::kStopped;
      break;
    }
    if (wall_limit && wall_start_ns == 0) {
      wall_start_ns = CoarseWallNs();
    } else if (wall_limit && CoarseWallNs() - wall_start_ns > wall_limit_ms_ * 1'000'000) {
      outcome.status = CallStatus::kTimeExceeded;
      break;
    }
  }
  outcome.instructions = emu->x86.R_TSC - start_tsc;

  char where[32] = "";
  if (outcome.status != CallStatus::kReturned) {
    const FarPtr ip = impl_->faulted ? impl_->fault_at : impl_->Ip();
    std::snprintf(where, sizeof where, "%04X:%04X", ip.seg, ip.off);
  }
  switch (outcome.status) {
    case CallStatus::kReturned:
      regs = impl_->ReadRegs();
      break;
    case CallStatus::kBudgetExceeded:
      outcome.report = "module code at " + std::string(where) + " did not return within " +
                       std::to_string(budget_) + " instructions and was stopped";
      break;
    case CallStatus::kTimeExceeded:
      outcome.report = "module code at " + std::string(where) + " did not return within " +
                       std::to_string(wall_limit_ms_) + " ms and was stopped";
      break;
    case CallStatus::kFault:
      outcome.report = std::string(FaultName(impl_->fault_vector)) + " in module code at " + where;
      break;
    case CallStatus::kHalted:
      outcome.report = "module code halted at " + std::string(where);
      break;
    case CallStatus::kStopped:
      outcome.report = "module code at " + std::string(where) + " was stopped";
      break;
  }

  --depth_;
  if (nested) {
    emu->x86 = saved;
    emu->max_instr = saved_max;
  } else {
    emu->x86.mode = 0;
  }
  return outcome;
}

}  // namespace kavo
