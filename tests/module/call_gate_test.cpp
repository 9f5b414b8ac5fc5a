#include "module/call_gate.h"

#include "module/loader.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kavo {
namespace {

// The bridge module passes every entry to INT F0h: a native double here sees the registers the
// module was entered with and answers with its own.
class CallGateTest : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CopyModule("BRIDGE.KMD");
    ASSERT_EQ(LoadModule("BRIDGE.KMD"), 0);
    machine.SetService(0xF0, [this](Regs& r) {
      entries.push_back(r);
      if (answer) answer(r);
    });
  }
  const Regs& Entry() {
    EXPECT_EQ(entries.size(), 1u);
    return entries.back();
  }

  std::vector<Regs> entries;
  std::function<void(Regs&)> answer;
  std::vector<uint8_t> identification;
  uint8_t first_byte = 0xFF;
};

TEST_F(CallGateTest, WrappersSetTheirRegisters) {
  const FarPtr entry = MakeFar(0x1234, 0x0056);
  struct Case {
    std::string_view name;
    std::function<void()> call;
    uint16_t ax;
    std::optional<uint16_t> dx;
    std::optional<FarPtr> ds_dx;
  };
  const Case cases[] = {
      {"ModProbe", [] { ModProbe(); }, 0x0000, {}, {}},
      {"ModStart", [] { ModStart(); }, 0x0001, {}, {}},
      {"ModEnd", [] { ModEnd(); }, 0x0002, {}, {}},
      {"ModGetInfoLine", [] { ModGetInfoLine(3); }, 0x0303, {}, {}},
      {"ModGetExtraFile", [] { ModGetExtraFile(2); }, 0x0204, {}, {}},
      {"ModGetTitle", [&] { ModGetTitle(entry); }, 0x0005, {}, entry},
      {"ModLoadAndPlay", [&] { ModLoadAndPlay(entry); }, 0x0006, {}, entry},
      {"ModRestart", [] { ModRestart(); }, 0x0007, {}, {}},
      {"ModKeyF7", [] { ModKeyF7(0x98); }, 0x9808, {}, {}},
      {"ModKeyF8", [] { ModKeyF8(); }, 0x0009, {}, {}},
      {"ModKeyF9", [] { ModKeyF9(); }, 0x000A, {}, {}},
      {"ModChannelSwitch", [] { ModChannelSwitch(5, 2); }, 0x000B, 0x0205, {}},
      {"ModGetConfigItem", [] { ModGetConfigItem(4); }, 0x040C, {}, {}},
      {"ModChangeConfigItem", [] { ModChangeConfigItem(6, 2); }, 0x060D, 2, {}},
      {"ModSetOption", [] { ModSetOption(23, 300); }, 0x170E, 300, {}},
      {"ModSwitchMode", [] { ModSwitchMode(); }, 0x000F, {}, {}},
      {"ModGetTrackDisplay", [] { ModGetTrackDisplay(9); }, 0x0980, {}, {}},
      {"ModGetTrackNotes", [] { ModGetTrackNotes(10); }, 0x0A82, {}, {}},
      {"ModGetTempoLoop", [] { ModGetTempoLoop(); }, 0x0083, {}, {}},
      {"ModFrame", [] { ModFrame(); }, 0x0081, {}, {}},
      {"ModTick", [] { ModTick(); }, 0x0084, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(ModFunctionName(static_cast<uint8_t>(c.ax)), c.name);
    entries.clear();
    c.call();
    const Regs& r = Entry();
    if (c.name == "ModFrame" || c.name == "ModTick") {
      EXPECT_EQ(r.al(), c.ax);  // AH is not set for the interrupt-time entries
    } else {
      EXPECT_EQ(r.ax, c.ax);
    }
    EXPECT_EQ(MakeFar(r.es, r.bx), SharedPtr());
    if (c.dx) {
      EXPECT_EQ(r.dx, *c.dx);
    }
    if (c.ds_dx) {
      EXPECT_EQ(MakeFar(r.ds, r.dx), *c.ds_dx);
    }
  }
}

TEST_F(CallGateTest, ProbeHandsOverTheHostIdentification) {
  answer = [this](Regs& r) {
    const FarPtr work1 = MakeFar(r.es, r.bx) + shared_offset::kWork1;
    const FarPtr record = machine.memory().ReadFar(work1);
    identification = {machine.memory().Read8(record), machine.memory().Read8(record + 1),
                      machine.memory().Read8(record + 2), machine.memory().Read8(record + 3)};
    r.ax = 0;
  };
  EXPECT_EQ(ModProbe(), 0);
  EXPECT_EQ(identification, (std::vector<uint8_t>{'V', 'a', 0x15, 0x00}));
}

TEST_F(CallGateTest, BlockWordsInAndOut) {
  ModuleRegs& block = TheModuleRegs();
  block = ModuleRegs{0x0001, 0xB0B0, 0xC0C0, 0xD0D0, 0xB9B9, 0x5151, 0xD1D1, 0x0D50, 0xE5E5, 0};
  answer = [](Regs& r) {
    r = Regs{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999, 0x0003};
  };
  ASSERT_EQ(CallModule(block), 0);
  const Regs& in = Entry();
  // Loaded from the block: every word but BX and ES, which name ModuleShared.
  EXPECT_EQ(in.ax, 0x0001);
  EXPECT_EQ(in.cx, 0xC0C0);
  EXPECT_EQ(in.dx, 0xD0D0);
  EXPECT_EQ(in.bp, 0xB9B9);
  EXPECT_EQ(in.si, 0x5151);
  EXPECT_EQ(in.di, 0xD1D1);
  EXPECT_EQ(in.ds, 0x0D50);
  EXPECT_EQ(MakeFar(in.es, in.bx), SharedPtr());
  // Stored back: all ten, BX (word 1) and ES (word 8) as the module left them.
  EXPECT_EQ(block.ax, 0x1111);
  EXPECT_EQ(block.bx, 0x2222);
  EXPECT_EQ(block.cx, 0x3333);
  EXPECT_EQ(block.dx, 0x4444);
  EXPECT_EQ(block.bp, 0x5555);
  EXPECT_EQ(block.si, 0x6666);
  EXPECT_EQ(block.di, 0x7777);
  EXPECT_EQ(block.ds, 0x8888);
  EXPECT_EQ(block.es, 0x9999);
  EXPECT_EQ(block.flags & 0x00FF, 0x0003);  // the carry the module set
}

TEST_F(CallGateTest, WrappersLeaveTheOtherWordsFromEarlierCalls) {
  answer = [](Regs& r) { r.si = 0xABCD; };
  ModSetOption(1, 777);
  entries.clear();
  answer = nullptr;
  ModStart();
  EXPECT_EQ(Entry().dx, 777);
  EXPECT_EQ(Entry().si, 0xABCD);
}

TEST_F(CallGateTest, ResultsComeFromTheBlock) {
  answer = [](Regs& r) {
    if (r.al() == kModLoadAndPlay) {
      r.ax = 5;
      r.ds = 0x2468;
      r.dx = 0x0010;
    } else if (r.al() == kModGetTempoLoop) {
      r.ax = 0x7803;
    } else if (r.al() == kModTick) {
      r.ax = 1;
    }
  };
  EXPECT_EQ(ModLoadAndPlay(MakeFar(0x1000, 0)), 5);
  EXPECT_EQ(MakeFar(TheModuleRegs().ds, TheModuleRegs().dx), MakeFar(0x2468, 0x0010));
  EXPECT_EQ(ModGetTempoLoop(), 0x7803);
  EXPECT_EQ(ModTick(), 1);
  // The interrupt-time entries leave the block alone.
  EXPECT_EQ(TheModuleRegs().ax, 0x7803);
}

TEST_F(CallGateTest, InfoLineStartsWithAnEmptyBuffer) {
  const FarPtr buffer1 = MakeFar(0x5000, 0x0004);
  Shared().work1 = buffer1;
  machine.memory().WriteString(buffer1, "stale");
  answer = [this, buffer1](Regs&) { first_byte = machine.memory().Read8(buffer1); };
  ModGetInfoLine(0);
  EXPECT_EQ(first_byte, 0);
}

TEST_F(CallGateTest, CallInterruptLoadsAllNineWords) {
  std::optional<Regs> seen;
  machine.SetService(0x61, [&](Regs& r) {
    seen = r;
    r.ax = 0xAAAA;
    r.es = 0xEEEE;
    r.set_carry(true);
  });
  ModuleRegs& block = TheModuleRegs();
  block = ModuleRegs{1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  ASSERT_EQ(CallInterrupt(0x61, block), 0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->ax, 1);
  EXPECT_EQ(seen->bx, 2);
  EXPECT_EQ(seen->cx, 3);
  EXPECT_EQ(seen->dx, 4);
  EXPECT_EQ(seen->bp, 5);
  EXPECT_EQ(seen->si, 6);
  EXPECT_EQ(seen->di, 7);
  EXPECT_EQ(seen->ds, 8);
  EXPECT_EQ(seen->es, 9);
  EXPECT_EQ(block.ax, 0xAAAA);
  EXPECT_EQ(block.es, 0xEEEE);
  EXPECT_EQ(block.bx, 2);
  EXPECT_TRUE(block.flags & 1);
}

}  // namespace
}  // namespace kavo
