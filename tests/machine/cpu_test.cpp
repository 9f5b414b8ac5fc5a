#include "machine/machine.h"
#include "machine/memory_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

namespace kavo {
namespace {

// Assembles nothing: tests place hand-written bytes at a fixed segment.
constexpr uint16_t kCodeSeg = 0x3000;

class CpuTest : public ::testing::Test {
 protected:
  FarPtr Place(std::initializer_list<uint8_t> code) {
    const FarPtr at = MakeFar(kCodeSeg, 0x100);
    machine.memory().CopyIn(at, std::vector<uint8_t>(code));
    return at;
  }

  // Where an interrupt's handler ran: inside the call (depth 1) or after it (0), after how many
  // of the call's instructions.
  struct Landing {
    int depth = -1;
    uint64_t after = 0;
    bool operator==(const Landing&) const = default;
  };
  // Far-calls code with an interrupt of the master controller due after `due` instructions.
  Landing CallWithInterruptDue(FarPtr code, uint64_t due, Regs& regs, CallOutcome& outcome) {
    constexpr int kLine = 6;
    if (landing_handler_.IsNull()) {
      landing_handler_ = machine.AddNativeHandler([this](Regs&) {
        landed_ = {machine.cpu().depth(), machine.cpu().instructions_executed() - call_start_};
        machine.ports().Out8(0x00, 0x20);
      });
      machine.SetVector(static_cast<uint8_t>(Pic::kMasterBase + kLine), landing_handler_);
      machine.ports().Out8(0x02, static_cast<uint8_t>(machine.ports().In8(0x02) & ~(1 << kLine)));
    }
    landed_ = {};
    machine.At(machine.now_ns() + due * Machine::kNsPerInstruction,
               [this] { machine.pic().Raise(kLine); });
    call_start_ = machine.cpu().instructions_executed();
    outcome = machine.FarCall(code, regs);
    machine.RunFor(0);
    return landed_;
  }
  Machine machine;

 private:
  FarPtr landing_handler_;
  Landing landed_;
  uint64_t call_start_ = 0;
};

TEST_F(CpuTest, FarCallReturnsRegisters) {
  // mov ax,1234h; mov bx,ds; inc bx; retf
  const FarPtr code = Place({0xB8, 0x34, 0x12, 0x8C, 0xDB, 0x43, 0xCB});
  Regs regs;
  regs.ds = 0x4000;
  const CallOutcome outcome = machine.FarCall(code, regs);
  ASSERT_TRUE(outcome.ok()) << outcome.report;
  EXPECT_EQ(regs.ax, 0x1234);
  EXPECT_EQ(regs.bx, 0x4001);
  EXPECT_EQ(regs.ds, 0x4000);
  EXPECT_EQ(outcome.instructions, 5u);  // four, and the HLT of the sentinel
}

// Accesses that straddle the top of the first megabyte wrap to its bottom, as with the A20
// gate off.
TEST_F(CpuTest, AccessesWrapAtOneMegabyte) {
  const FarPtr code = Place({
      0xB8, 0x01, 0xF0, 0x8E, 0xD8,                          // mov ax,F001h; mov ds,ax
      0x66, 0xC7, 0x06, 0xEF, 0xFF, 0x78, 0x56, 0x34, 0x12,  // mov dword [FFEFh],12345678h
      0x8B, 0x1E, 0xEF, 0xFF,                                // mov bx,[FFEFh]
      0xB8, 0xFF, 0xFF, 0x8E, 0xC0,                          // mov ax,FFFFh; mov es,ax
      0x26, 0x8B, 0x0E, 0x10, 0x00,                          // mov cx,[es:0010h]
      0xCB,
  });
  Regs regs;
  ASSERT_TRUE(machine.FarCall(code, regs).ok());
  const Memory& memory = machine.memory();
  EXPECT_EQ(memory.Read8(0xFFFFF), 0x78);  // F001:FFEF
  EXPECT_EQ(memory.Read8(0), 0x56);
  EXPECT_EQ(memory.Read16(1), 0x1234);
  EXPECT_EQ(regs.bx, 0x5678);
  EXPECT_EQ(regs.cx, 0x3456);  // FFFF:0010 is 0000:0000
}

// The host's block copies wrap as module accesses do: past 1 MiB, and above it from FFFF:0010.
TEST(MemoryTest, BlockWritesWrapAtOneMegabyte) {
  struct Case {
    std::string_view name;
    FarPtr at;
    uint32_t first;  // linear address of the first byte, after the wrap
  };
  const Case cases[] = {
      {"straddling 1 MiB", MakeFar(0xFFFF, 0x000E), 0xFFFFE},
      {"above 1 MiB", MakeFar(0xFFFF, 0x0020), 0x10},
      {"near the top of FFFF:", MakeFar(0xFFFF, 0xFFF0), 0xFFE0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto memory = std::make_unique<Memory>();
    memory->CopyIn(c.at, std::vector<uint8_t>{1, 2, 3, 4});
    memory->Fill(c.at + 4, 2, 9);
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 9, 9};
    for (uint32_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(memory->Read8(Memory::Wrap(c.first + i)), expected[i]) << i;
    }
  }
}

TEST_F(CpuTest, EndlessLoopIsStoppedAndTheNextCallWorks) {
  machine.cpu().set_budget(10'000);
  const FarPtr loop = Place({0xEB, 0xFE});  // jmp $
  Regs regs;
  const CallOutcome outcome = machine.FarCall(loop, regs);
  EXPECT_EQ(outcome.status, CallStatus::kBudgetExceeded);
  EXPECT_NE(outcome.report.find("did not return"), std::string::npos);
  const FarPtr ret = Place({0xB8, 0x01, 0x00, 0xCB});
  EXPECT_TRUE(machine.FarCall(ret, regs).ok());
  EXPECT_EQ(regs.ax, 1);
}

TEST_F(CpuTest, AClockEventCanStopTheRunningCall) {
  // A millisecond of virtual time is 10,000 instructions; the budget would allow far more.
  machine.cpu().set_budget(10'000'000);
  machine.At(machine.now_ns() + 1'000'000, [this] { machine.cpu().StopCall(); });
  const FarPtr loop = Place({0xEB, 0xFE});  // jmp $
  Regs regs;
  const CallOutcome outcome = machine.FarCall(loop, regs);
  EXPECT_EQ(outcome.status, CallStatus::kStopped);
  EXPECT_LT(outcome.instructions, 100'000u);
  EXPECT_NE(outcome.report.find("was stopped"), std::string::npos) << outcome.report;
  const FarPtr ret = Place({0xCB});  // retf: the request does not outlive its call
  EXPECT_TRUE(machine.FarCall(ret, regs).ok());
}

TEST_F(CpuTest, FaultsEndTheCall) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    CallStatus status;
  };
  const Case cases[] = {
      {"divide error", {0x31, 0xC9, 0xF7, 0xF1, 0xCB}, CallStatus::kFault},  // xor cx,cx; div cx
      {"invalid opcode", {0x0F, 0xFF, 0xCB}, CallStatus::kFault},
      {"hlt", {0xF4, 0xCB}, CallStatus::kHalted},
      // The emulator library itself would divide by zero or overflow a host division here.
      {"aam 0", {0xD4, 0x00, 0xCB}, CallStatus::kFault},
      // mov dx,8000h; xor ax,ax; mov cx,-1; idiv cx
      {"idiv word overflow",
       {0xBA, 0x00, 0x80, 0x31, 0xC0, 0xB9, 0xFF, 0xFF, 0xF7, 0xF9, 0xCB},
       CallStatus::kFault},
      // mov edx,80000000h; xor eax,eax; mov ecx,-1; idiv ecx
      {"idiv dword overflow",
       {0x66, 0xBA, 0, 0, 0, 0x80, 0x66, 0x31, 0xC0, 0x66, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0xF7,
        0xF9, 0xCB},
       CallStatus::kFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FarPtr at = MakeFar(kCodeSeg, 0x100);
    machine.memory().CopyIn(at, c.code);
    Regs regs;
    const CallOutcome outcome = machine.FarCall(at, regs);
    EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.report;
  }
}

// The library writes a text for every REP prefix into a fixed buffer: a long run of prefixes
// would overrun it. Past 15 bytes an instruction is a general-protection fault, as on a 386.
TEST_F(CpuTest, OverlongInstructionsFault) {
  for (const uint8_t prefix : {0xF3, 0xF2, 0xF0, 0x66, 0x26}) {
    for (const size_t count : {14u, 15u, 60u, 400u}) {
      SCOPED_TRACE(testing::Message() << std::hex << int{prefix} << " x" << std::dec << count);
      std::vector<uint8_t> code(count, prefix);
      code.push_back(0x90);  // nop
      code.push_back(0xCB);
      machine.memory().CopyIn(MakeFar(kCodeSeg, 0x100), code);
      Regs regs;
      const CallOutcome outcome = machine.FarCall(MakeFar(kCodeSeg, 0x100), regs);
      if (count < 15) {
        EXPECT_TRUE(outcome.ok()) << outcome.report;
      } else {
        EXPECT_EQ(outcome.status, CallStatus::kFault);
        EXPECT_NE(outcome.report.find("general protection fault"), std::string::npos);
      }
    }
  }
}

// A vector that leads into code that never returns costs one budget, not one per use: the
// program polls some vectors all the time.
TEST_F(CpuTest, AHandlerThatFailedIsNotEnteredAgain) {
  machine.cpu().set_budget(10'000);
  machine.SetVector(0x60, Place({0xEB, 0xFE}));  // jmp $
  Regs regs;
  const CallOutcome first = machine.Interrupt(0x60, regs);
  EXPECT_EQ(first.status, CallStatus::kBudgetExceeded);
  EXPECT_TRUE(machine.FirstHandlerFailure(0x60, first.status));
  const uint64_t before = machine.cpu().instructions_executed();
  const CallOutcome again = machine.Interrupt(0x60, regs);
  EXPECT_EQ(again.status, CallStatus::kBudgetExceeded);
  EXPECT_EQ(again.report, first.report);
  EXPECT_EQ(machine.cpu().instructions_executed(), before);
  EXPECT_FALSE(machine.FirstHandlerFailure(0x60, again.status));
  EXPECT_TRUE(machine.FirstHandlerFailure(0x60, CallStatus::kFault));

  // Code elsewhere that works is entered as before.
  machine.memory().CopyIn(MakeFar(kCodeSeg, 0x200), std::vector<uint8_t>{0xB8, 0x07, 0x00, 0xCF});
  machine.SetVector(0x60, MakeFar(kCodeSeg, 0x200));  // mov ax,7; iret
  EXPECT_TRUE(machine.Interrupt(0x60, regs).ok());
  EXPECT_EQ(regs.ax, 7);
}

TEST_F(CpuTest, SoftwareInterruptReachesNativeService) {
  machine.SetService(0x61, [](Regs& r) {
    r.ax = static_cast<uint16_t>(r.ax + 1);
    r.set_carry(true);
  });
  // mov ax,5; int 61h; jc ok; mov ax,0; ok: retf
  const FarPtr code = Place({0xB8, 0x05, 0x00, 0xCD, 0x61, 0x72, 0x03, 0xB8, 0x00, 0x00, 0xCB});
  Regs regs;
  ASSERT_TRUE(machine.FarCall(code, regs).ok());
  EXPECT_EQ(regs.ax, 6);
}

TEST_F(CpuTest, VectorIntoGuestCodeIsEmulated) {
  // Handler at 3000:0200: mov bx,77h; iret.
  machine.memory().CopyIn(MakeFar(kCodeSeg, 0x200), std::vector<uint8_t>{0xBB, 0x77, 0x00, 0xCF});
  machine.SetVector(0x62, MakeFar(kCodeSeg, 0x200));
  const FarPtr code = Place({0xCD, 0x62, 0xCB});
  Regs regs;
  ASSERT_TRUE(machine.FarCall(code, regs).ok());
  EXPECT_EQ(regs.bx, 0x77);
}

// Calls code with the registers of regs, and again with a NOP in front, which leaves the whole
// sequence to the library: registers, flags and count must come out the same, less the NOP.
void ExpectRunAsByTheLibrary(Machine& machine, std::vector<uint8_t> code, const Regs& regs) {
  const FarPtr at = MakeFar(kCodeSeg, 0x100);
  machine.memory().CopyIn(at + 1, code);
  machine.memory().Write8(at, 0x90);
  Regs library = regs;
  const CallOutcome by_library = machine.FarCall(at, library);
  Regs plain = regs;
  const CallOutcome outcome = machine.FarCall(at + 1, plain);
  ASSERT_TRUE(by_library.ok()) << by_library.report;
  ASSERT_TRUE(outcome.ok()) << outcome.report;
  EXPECT_EQ(outcome.instructions + 1, by_library.instructions);
  for (const auto& [name, got, want] :
       {std::tuple{"ax", plain.ax, library.ax}, std::tuple{"bx", plain.bx, library.bx},
        std::tuple{"cx", plain.cx, library.cx}, std::tuple{"dx", plain.dx, library.dx},
        std::tuple{"bp", plain.bp, library.bp}, std::tuple{"si", plain.si, library.si},
        std::tuple{"di", plain.di, library.di}, std::tuple{"flags", plain.flags, library.flags}}) {
    EXPECT_EQ(got, want) << name;
  }
}

// A call's leading compares, branches and register moves are run outside the library: each
// gives what the library gives, for operands at the edges of every flag and every condition.
TEST_F(CpuTest, PlainInstructionsActAsTheLibrarysOwn) {
  constexpr uint8_t kValues[] = {0x00, 0x01, 0x08, 0x0F, 0x10, 0x40, 0x7F, 0x80, 0x81, 0xFF};
  for (const uint8_t a : kValues) {
    for (const uint8_t b : kValues) {
      for (uint8_t cc = 0; cc < 16; ++cc) {
        SCOPED_TRACE(testing::Message() << "cmp " << +a << "," << +b << ", condition " << +cc);
        // mov al,a; cmp al,b; jcc +2; mov bl,1; mov bh,2; retf
        ExpectRunAsByTheLibrary(
            machine,
            {0xB0, a, 0x3C, b, static_cast<uint8_t>(0x70 + cc), 0x02, 0xB3, 0x01, 0xB7, 0x02, 0xCB},
            Regs{});
      }
    }
  }
  Regs regs;
  regs.ax = 0x1122;
  regs.bx = 0x3344;
  regs.cx = 0x5566;
  regs.dx = 0x7788;
  regs.bp = 0x99AA;
  regs.si = 0xBBCC;
  regs.di = 0xDDEE;
  regs.ds = kCodeSeg;
  for (uint8_t op = 0x88; op <= 0x8B; ++op) {
    for (int modrm = 0xC0; modrm <= 0xFF; ++modrm) {
      const bool wide = op & 1;
      const int dest = (op & 2) ? (modrm >> 3) & 7 : modrm & 7;
      if (wide && dest == 4) continue;  // SP: the RETF needs it
      SCOPED_TRACE(testing::Message() << "mov " << +op << " " << modrm);
      ExpectRunAsByTheLibrary(machine, {op, static_cast<uint8_t>(modrm), 0xCB}, regs);
    }
  }
  const std::vector<uint8_t> others[] = {
      {0xB8, 0x34, 0x12, 0xB9, 0x78, 0x56, 0xBA, 0xBC, 0x9A, 0xBB, 0xF0, 0xDE, 0xBD, 0x01,
       0x00, 0xBE, 0x02, 0x00, 0xBF, 0x03, 0x00, 0xB1, 0x44, 0xB6, 0x55, 0xCB},  // mov reg,imm
      {0xEB, 0x02, 0xB0, 0x01, 0xEB, 0x03, 0xCB, 0xEB, 0xFD, 0xEB, 0xFB},        // jumps both ways
      {0x88, 0x07, 0x8A, 0x0F, 0xCB},  // mov [bx],al; mov cl,[bx]: left to the library
  };
  for (const auto& code : others) ExpectRunAsByTheLibrary(machine, code, regs);
}

// An interrupt due inside a run of plain instructions lands after as many as the library would
// have run.
TEST_F(CpuTest, AnInterruptLandsInsidePlainInstructionsWhereItIsDue) {
  // mov ax,1; cmp al,1; jbe +0; mov ch,ah; mov ah,40h; mov bx,2; retf
  const FarPtr code = Place(
      {0xB8, 0x01, 0x00, 0x3C, 0x01, 0x76, 0x00, 0x88, 0xE5, 0xB4, 0x40, 0xBB, 0x02, 0x00, 0xCB});
  for (uint64_t due = 1; due <= 7; ++due) {
    SCOPED_TRACE(due);
    Regs regs;
    CallOutcome outcome;
    EXPECT_EQ(CallWithInterruptDue(code, due, regs, outcome), (Landing{1, due}));
    ASSERT_TRUE(outcome.ok()) << outcome.report;
    EXPECT_EQ(outcome.instructions, 8u);
    EXPECT_EQ(regs.ax, 0x4001);
  }
}

// A resident driver's vector leads to its native handler by a JMP SHORT over its signature and a
// JMP FAR to the handler's stub (INT FEh, IRET). A call of it acts as those instructions do.
class ResidentEntryTest : public CpuTest {
 protected:
  static constexpr uint8_t kVector = 0x65;

  // clc; mov ax,1; int 65h; retf; then at 3000:0107: mov ax,2; retf
  void SetUp() override {
    stub_ = machine.AddNativeHandler([this](Regs& r) {
      seen_ = r;
      if (on_call_) on_call_(r);
      r.bx = 0x4242;
      r.set_carry(true);
    });
    const FarPtr resident = MakeFar(kCodeSeg, 0x400);
    std::vector<uint8_t> block = {0xEB, 0x08, 'K', 'A', 'V', 'O', 'M', 'I', 'D', 'I', 0xEA};
    for (const uint16_t word : {stub_.off, stub_.seg}) {
      block.push_back(static_cast<uint8_t>(word));
      block.push_back(static_cast<uint8_t>(word >> 8));
    }
    machine.memory().CopyIn(resident, block);
    machine.SetVector(kVector, resident);
    code_ = Place({0xF8, 0xB8, 0x01, 0x00, 0xCD, kVector, 0xCB, 0xB8, 0x02, 0x00, 0xCB});
  }
  // The INT's frame, below the sentinel's two words.
  FarPtr Frame() const { return MakeFar(memory_map::kStackSeg, memory_map::kStackTop - 10); }

  FarPtr stub_;
  FarPtr code_;
  Regs seen_;
  std::function<void(Regs&)> on_call_;
};

TEST_F(ResidentEntryTest, TheCallActsAsItsInstructions) {
  Regs regs;
  const CallOutcome outcome = machine.FarCall(code_, regs);
  ASSERT_TRUE(outcome.ok()) << outcome.report;
  EXPECT_EQ(seen_.ax, 1);
  EXPECT_EQ(seen_.flags & 0x0200, 0) << "the handler runs with interrupts off";
  EXPECT_EQ(regs.ax, 1);
  EXPECT_EQ(regs.bx, 0x4242);
  EXPECT_FALSE(regs.carry()) << "the IRET restores the flags from before the INT";
  // clc, mov, int, the two jumps, the stub's INT and IRET, retf, and the sentinel's HLT.
  EXPECT_EQ(outcome.instructions, 9u);
  const Memory& memory = machine.memory();
  EXPECT_EQ(memory.Read16(Frame()), code_.off + 6);
  EXPECT_EQ(memory.Read16(Frame() + 2), kCodeSeg);
  EXPECT_EQ(memory.Read16(Frame() + 4) & 0x0201, 0x0200) << "the INT's flags: IF, no carry";
}

TEST_F(ResidentEntryTest, TheIretTakesTheFrameAsTheHandlerLeftIt) {
  on_call_ = [this](Regs&) { machine.memory().Write16(Frame(), code_.off + 7); };
  Regs regs;
  ASSERT_TRUE(machine.FarCall(code_, regs).ok());
  EXPECT_EQ(regs.ax, 2);
}

TEST_F(ResidentEntryTest, AChangedStubRunsAsItIsNow) {
  on_call_ = [this](Regs&) {
    machine.memory().Write8(stub_ + 2, 0x90);  // nop, then the IRET
    machine.memory().Write8(stub_ + 3, 0xCF);
  };
  Regs regs;
  const CallOutcome outcome = machine.FarCall(code_, regs);
  ASSERT_TRUE(outcome.ok()) << outcome.report;
  EXPECT_EQ(regs.bx, 0x4242);
  EXPECT_EQ(outcome.instructions, 10u);
}

// Interrupts land between slices of instructions, at the first boundary with interrupts on. An
// interrupt due at any point of the call lands where running every instruction in the library
// would land it: inside the call before the RETF or the sentinel's HLT, after the call once the
// driver's handler (entered with interrupts off) or the HLT has run.
TEST_F(ResidentEntryTest, AnInterruptDueAnywhereLandsWhereTheInstructionsWouldLandIt) {
  // Due after n instructions: clc, mov, int, the two jumps, the stub's INT and IRET, retf, HLT.
  constexpr Landing kExpected[] = {
      {1, 1}, {1, 2}, {0, 9}, {0, 9}, {0, 9}, {0, 9}, {1, 7}, {1, 8}, {0, 9},
  };
  for (uint64_t due = 1; due <= std::size(kExpected); ++due) {
    SCOPED_TRACE(due);
    Regs regs;
    CallOutcome outcome;
    EXPECT_EQ(CallWithInterruptDue(code_, due, regs, outcome), kExpected[due - 1]);
    ASSERT_TRUE(outcome.ok()) << outcome.report;
    EXPECT_EQ(outcome.instructions, 9u);
    EXPECT_EQ(regs.bx, 0x4242);
  }
}

// The same call begun with plain instructions, whose INT is then served outside the library
// too: it acts as the library's run of it (a NOP in front), and an interrupt due anywhere lands
// where it would land there.
TEST_F(ResidentEntryTest, ACallWithoutTheLibraryActsAsItsRun) {
  const std::vector<uint8_t> code = {0xB8, 0x01, 0x00, 0xCD, kVector, 0xCB};  // mov; int; retf
  Regs regs;
  regs.ds = kCodeSeg;
  ExpectRunAsByTheLibrary(machine, code, regs);
  EXPECT_EQ(seen_.ax, 1);
  const FarPtr plain = MakeFar(kCodeSeg, 0x101);
  const FarPtr library = MakeFar(kCodeSeg, 0x100);
  for (uint64_t due = 1; due <= 8; ++due) {  // mov, int, the jumps, INT, IRET, retf, HLT
    SCOPED_TRACE(due);
    Regs by_plain = regs;
    Regs by_library = regs;
    CallOutcome outcome;
    const Landing landed = CallWithInterruptDue(plain, due, by_plain, outcome);
    ASSERT_TRUE(outcome.ok()) << outcome.report;
    const Landing expected = CallWithInterruptDue(library, due + 1, by_library, outcome);
    EXPECT_EQ(landed, (Landing{expected.depth, expected.after - 1}));
    EXPECT_EQ(by_plain.bx, 0x4242);
  }
}

}  // namespace
}  // namespace kavo
