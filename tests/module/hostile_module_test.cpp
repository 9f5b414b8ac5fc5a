#include "module/call_gate.h"
#include "module/loader.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kavo {
namespace {

constexpr uint64_t kBudget = 200'000;
constexpr uint16_t kCallerSeg = 0xD000;  // free memory between the planes

// モジュールが応答しません。
constexpr std::string_view kNoResponseText =
    "\x83\x82\x83\x57\x83\x85\x81\x5B\x83\x8B\x82\xAA\x89\x9E\x93\x9A\x82\xB5\x82\xDC\x82\xB9"
    "\x82\xF1\x81\x42";

class HostileModuleTest : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    machine.SetReportHook([](const std::string&) {});
    machine.cpu().set_budget(kBudget);
    CopyModule("HOSTILE.KMD");
    ASSERT_EQ(LoadModule("HOSTILE.KMD"), 0);
  }
  size_t Reports() { return machine.reports().size(); }
  std::string LastReport() { return machine.reports().empty() ? "" : machine.reports().back(); }
};

TEST_F(HostileModuleTest, AModuleThatNeverReturnsIsStoppedAndReportedOnce) {
  const uint64_t before = machine.cpu().instructions_executed();
  ModKeyF7();
  EXPECT_LE(machine.cpu().instructions_executed() - before, kBudget);
  const ModuleRegs& block = TheModuleRegs();
  EXPECT_EQ(block.ax, 0xFFFF);
  EXPECT_TRUE(block.flags & 1);
  EXPECT_EQ(MakeFar(block.es, block.bx), SharedPtr());
  ASSERT_EQ(Reports(), 1u);
  EXPECT_NE(LastReport().find("08h (ModKeyF7)"), std::string::npos) << LastReport();
  ModKeyF7();
  EXPECT_EQ(Reports(), 1u);

  // The host goes on: the next call works.
  ModStart();
  EXPECT_EQ(TheModuleRegs().ax, 0);
  EXPECT_FALSE(TheModuleRegs().flags & 1);
}

TEST_F(HostileModuleTest, FailedCallsGiveResultsTheCallersReadAsFailures) {
  EXPECT_EQ(ModProbe(), 0xFFFF);  // the probe rejects the module
  EXPECT_NE(LastReport().find("ModProbe"), std::string::npos);

  EXPECT_NE(ModLoadAndPlay(MakeFar(0x1000, 0)), 0);
  const FarPtr text = MakeFar(TheModuleRegs().ds, TheModuleRegs().dx);
  EXPECT_EQ(machine.memory().ReadString(text, 64), kNoResponseText);

  // A text the module did not finish is left empty.
  const FarPtr buffer1 = MakeFar(0x5000, 0x0004);
  Shared().work1 = buffer1;
  machine.memory().WriteString(buffer1, "half a title");
  ModGetTitle(MakeFar(0x1000, 0));
  EXPECT_EQ(machine.memory().Read8(buffer1), 0);

  EXPECT_EQ(ModTick(), 0);  // the tick does not count
  ModFrame();
  EXPECT_EQ(Reports(), 5u);
  EXPECT_NE(LastReport().find("81h (ModFrame)"), std::string::npos);
}

// The per-frame entries recur at once: one that hung is stopped after a tenth of the budget and
// then no longer entered, so the program keeps its time.
TEST_F(HostileModuleTest, AFrameEntryThatHungIsNotEnteredAgain) {
  const struct {
    const char* name;
    void (*call)();
  } cases[] = {
      {"80h (ModGetTrackDisplay)", [] { ModGetTrackDisplay(0); }},
      {"81h (ModFrame)", [] { ModFrame(); }},
      {"84h (ModTick)", [] { ModTick(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t reports = Reports();
    uint64_t before = machine.cpu().instructions_executed();
    c.call();
    EXPECT_LE(machine.cpu().instructions_executed() - before, kBudget / 10);
    ASSERT_EQ(Reports(), reports + 1);
    EXPECT_NE(LastReport().find(c.name), std::string::npos) << LastReport();
    before = machine.cpu().instructions_executed();
    for (int i = 0; i < 100; ++i) c.call();
    EXPECT_EQ(machine.cpu().instructions_executed(), before);
    EXPECT_EQ(Reports(), reports + 1);
  }
  // The other entries are still called.
  ModStart();
  EXPECT_EQ(TheModuleRegs().ax, 0);
}

TEST_F(HostileModuleTest, ClobberedRegistersReachOnlyTheBlock) {
  ModKeyF8();
  const ModuleRegs& block = TheModuleRegs();
  EXPECT_EQ(block.ax, 0x1111);
  EXPECT_EQ(block.bp, 0x5555);
  EXPECT_EQ(block.ds, 0xA1A1);
  EXPECT_EQ(block.es, 0xE5E5);
  EXPECT_EQ(block.flags & 0x0CD5, 0x0CD5);
  EXPECT_TRUE(machine.interrupts_enabled());

  // Called from code of the machine (a caller with registers of its own, through INT F1h whose
  // handler uses the gate), the caller's registers and flags come back as they were.
  machine.SetService(0xF1, [](Regs&) { ModKeyF8(); });
  const std::vector<uint8_t> caller = {
      0xB8, 0x0D, 0x0D,  // mov ax, 0D0Dh
      0x8E, 0xD8,        // mov ds, ax
      0xB8, 0x0E, 0x0E,  // mov ax, 0E0Eh
      0x8E, 0xC0,        // mov es, ax
      0xB8, 0x01, 0x01,  // mov ax, 0101h
      0xBB, 0x02, 0x02,  // mov bx, 0202h
      0xB9, 0x03, 0x03,  // mov cx, 0303h
      0xBA, 0x04, 0x04,  // mov dx, 0404h
      0xBD, 0x05, 0x05,  // mov bp, 0505h
      0xBE, 0x06, 0x06,  // mov si, 0606h
      0xBF, 0x07, 0x07,  // mov di, 0707h
      0xF9,              // stc
      0xCD, 0xF1,        // int F1h
      0xCB,              // retf
  };
  machine.memory().CopyIn(MakeFar(kCallerSeg, 0), caller);
  Regs regs;
  ASSERT_TRUE(machine.FarCall(MakeFar(kCallerSeg, 0), regs).ok());
  EXPECT_EQ(regs.ax, 0x0101);
  EXPECT_EQ(regs.bx, 0x0202);
  EXPECT_EQ(regs.cx, 0x0303);
  EXPECT_EQ(regs.dx, 0x0404);
  EXPECT_EQ(regs.bp, 0x0505);
  EXPECT_EQ(regs.si, 0x0606);
  EXPECT_EQ(regs.di, 0x0707);
  EXPECT_EQ(regs.ds, 0x0D0D);
  EXPECT_EQ(regs.es, 0x0E0E);
  EXPECT_EQ(regs.flags & 0x0CD5, 0x0001);  // carry as the caller set it, nothing else
}

TEST_F(HostileModuleTest, MemoryWrittenOverDoesNotLoseTheHostsBlocks) {
  ModuleShared& shared = Shared();
  shared.imageSize = 0x0200;
  shared.workSize1 = 1024;
  shared.workSize2 = 2048;
  shared.workSize3 = 512;
  ASSERT_EQ(AllocateModuleBuffers(), 0);
  EXPECT_EQ(machine.heap().BlockCount(), 6u);

  ModKeyF9();
  EXPECT_EQ(Shared().workSize1, 0xFFFF);
  EXPECT_EQ(Shared().work1, MakeFar(0xFFFF, 0xFFFF));
  ModKeyF8();  // the module's code is intact and the gate still enters it
  EXPECT_EQ(TheModuleRegs().ax, 0x1111);

  FreeModuleBuffers();
  FreeCoreBlocks();
  EXPECT_EQ(machine.heap().BlockCount(), 0u);
  ASSERT_EQ(AllocateCoreBlocks(), 0);
  EXPECT_EQ(machine.heap().BlockCount(), 3u);
}

}  // namespace
}  // namespace kavo
