#include "shell/app_state.h"

#include "machine/machine.h"
#include "module/call_gate.h"
#include "shell/program.h"

#include <gtest/gtest.h>

#include <string>

namespace kavo {
namespace {

// メモリの確保ができません。 CR LF
const std::string kNoMemoryLine =
    "\x83\x81\x83\x82\x83\x8A\x82\xCC\x8A\x6D\x95\xDB\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
    "\x82\xF1\x81\x42\r\n";

class CoreBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AttachMachine(&machine);
    // Console output of function 09h, collected.
    machine.SetService(0x21, [this](Regs& r) {
      if (r.ah() != 0x09) return;
      std::string text = machine.memory().ReadString(MakeFar(r.ds, r.dx), 512);
      console += text.substr(0, text.find('$'));
    });
  }
  void TearDown() override { AttachMachine(nullptr); }

  Machine machine;
  std::string console;
};

TEST_F(CoreBlocksTest, BlocksAreObtainedInOrderAndReachable) {
  ASSERT_EQ(AllocateCoreBlocks(), 0);
  EXPECT_EQ(machine.heap().BlockCount(), 3u);
  EXPECT_LT(AppStatePtr().Linear(), SharedPtr().Linear());
  EXPECT_LT(SharedPtr().Linear(), App().moduleImage.Linear());
  EXPECT_EQ(App().shared, SharedPtr());
  EXPECT_EQ(App().moduleImage.off, 4);
  EXPECT_GE(machine.heap().BlockBytes(App().moduleImage), kModuleImageBytes);
  EXPECT_EQ(ModuleEntry(), MakeFar(App().moduleImage.seg, 6));
  // Host writes through the records land at the binding offsets in machine memory.
  Shared().workSize1 = 0x1234;
  Shared().work3 = MakeFar(0xABCD, 0x0102);
  Shared().meterFirstChannel = 7;
  EXPECT_EQ(machine.memory().Read16(SharedPtr() + 0x05), 0x1234);
  EXPECT_EQ(machine.memory().ReadFar(SharedPtr() + 0x3C), MakeFar(0xABCD, 0x0102));
  EXPECT_EQ(machine.memory().Read8(SharedPtr() + 0x42), 7);
  App().programDir[0] = 'A';
  EXPECT_EQ(machine.memory().Read8(AppField(&AppState::programDir)), 'A');
  EXPECT_TRUE(console.empty());
  FreeCoreBlocks();
  EXPECT_EQ(machine.heap().BlockCount(), 0u);
  EXPECT_TRUE(AppStatePtr().IsNull());
}

TEST_F(CoreBlocksTest, AFailedAllocationFreesWhatWasObtained) {
  for (unsigned position = 1; position <= 3; ++position) {
    SCOPED_TRACE("allocation " + std::to_string(position));
    console.clear();
    machine.heap().FailAllocation(position);
    EXPECT_EQ(AllocateCoreBlocks(), -1);
    EXPECT_EQ(console, kNoMemoryLine);
    EXPECT_EQ(machine.heap().BlockCount(), 0u);
    EXPECT_TRUE(AppStatePtr().IsNull());
    EXPECT_TRUE(SharedPtr().IsNull());
    EXPECT_TRUE(ModuleEntry().IsNull());
  }
  // A heap too small for the image buffer fails the same way.
  console.clear();
  machine.heap().FailAllocation(0);
  machine.heap().SetArenaSize(sizeof(AppState) + 4096);
  EXPECT_EQ(AllocateCoreBlocks(), -1);
  EXPECT_EQ(console, kNoMemoryLine);
  EXPECT_EQ(machine.heap().BlockCount(), 0u);
}

}  // namespace
}  // namespace kavo
