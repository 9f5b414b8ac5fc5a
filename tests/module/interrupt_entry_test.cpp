#include "module/call_gate.h"
#include "module/loader.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>

namespace kavo {
namespace {

// Offsets of the loop module's frame records.
constexpr uint16_t kFrames = 0x80;
constexpr uint16_t kSeenAl = 0x82;
constexpr uint16_t kSeenShared = 0x84;

constexpr uint8_t kVsyncVector = 0x0A;

class InterruptEntryTest : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CopyModule("LOOP.KMD");
    ASSERT_EQ(LoadModule("LOOP.KMD"), 0);
  }
  uint16_t ModuleWord(uint16_t offset) {
    return machine.memory().Read16(MakeFar(ModuleEntry().seg, offset));
  }
  // The long call, with registers of the block set to values of our own first.
  ModuleRegs LongCall() {
    TheModuleRegs() = ModuleRegs{0, 0x1B1B, 0x2C2C, 0, 0x4B4B, 0x5151, 0xD1D1, 0, 0xE5E5, 0};
    ModLoadAndPlay(MakeFar(0x0D0D, 0x0042));
    return TheModuleRegs();
  }
  // Vertical sync on: armed through port 64h, master line 2 unmasked, and a native handler
  // that enters the module with ModFrame, acknowledges and re-arms.
  void EnableVsync() {
    machine.SetVector(kVsyncVector, machine.AddNativeHandler([this](Regs&) {
      ++handler_runs;
      depth_in_handler = machine.cpu().depth();
      ModFrame();
      machine.ports().Out8(0x00, 0x20);
      machine.ports().Out8(0x64, 0);
    }));
    machine.ports().Out8(0x64, 0);
    machine.ports().Out8(0x02, machine.ports().In8(0x02) & ~0x04);
  }

  int handler_runs = 0;
  int depth_in_handler = 0;
};

TEST_F(InterruptEntryTest, FramesInTheMiddleOfALongCallLeaveItIntact) {
  const uint64_t start = machine.cpu().instructions_executed();
  const ModuleRegs undisturbed = LongCall();
  const uint64_t length = machine.cpu().instructions_executed() - start;
  // Long enough for several frames (17.7 ms = 177,242 instructions each).
  ASSERT_GT(length * Machine::kNsPerInstruction, 3 * Machine::kVsyncPeriodNs);
  EXPECT_EQ(ModuleWord(kFrames), 0);

  EnableVsync();
  const ModuleRegs disturbed = LongCall();
  EXPECT_GE(handler_runs, 3);
  EXPECT_EQ(depth_in_handler, 1);  // delivered inside the module call, not between calls
  EXPECT_EQ(ModuleWord(kFrames), handler_runs);
  EXPECT_EQ(machine.memory().Read8(MakeFar(ModuleEntry().seg, kSeenAl)), 0x81);
  EXPECT_EQ(machine.memory().ReadFar(MakeFar(ModuleEntry().seg, kSeenShared)), SharedPtr());

  EXPECT_EQ(disturbed.ax, undisturbed.ax);
  EXPECT_EQ(disturbed.bx, undisturbed.bx);
  EXPECT_EQ(disturbed.cx, undisturbed.cx);
  EXPECT_EQ(disturbed.dx, undisturbed.dx);
  EXPECT_EQ(disturbed.bp, undisturbed.bp);
  EXPECT_EQ(disturbed.si, undisturbed.si);
  EXPECT_EQ(disturbed.di, undisturbed.di);
  EXPECT_EQ(disturbed.ds, undisturbed.ds);
  EXPECT_EQ(disturbed.es, undisturbed.es);
  EXPECT_EQ(disturbed.flags, undisturbed.flags);
  // The values the long call computes from its stack and registers.
  EXPECT_EQ(undisturbed.cx, 0x5151);
  EXPECT_EQ(undisturbed.dx, 0x3131);
  EXPECT_EQ(undisturbed.bp, 0x3131);
  EXPECT_EQ(undisturbed.di, 0x7171);
}

TEST_F(InterruptEntryTest, FramesBetweenCallsReachTheModuleToo) {
  EnableVsync();
  machine.RunFor(5 * Machine::kVsyncPeriodNs);
  EXPECT_EQ(handler_runs, 5);
  EXPECT_EQ(depth_in_handler, 0);
  EXPECT_EQ(ModuleWord(kFrames), 5);
}

}  // namespace
}  // namespace kavo
