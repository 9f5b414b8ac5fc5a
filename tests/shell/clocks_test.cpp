// The frame clock (vertical sync) and the play clock (120 Hz), with the module played by a test
// double through the bridge module.
#include "machine/memory_map.h"
#include "module/call_gate.h"
#include "module/loader.h"
#include "pc98/fade.h"
#include "pc98/fonts.h"
#include "pc98/vsync.h"
#include "play/play_clock.h"
#include "shell/app_state.h"
#include "support/fake_module.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kavo {
namespace {

constexpr uint64_t kFrameNs = Machine::kVsyncPeriodNs;

class ClocksTest : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    fake.emplace(machine);
    CopyModule("BRIDGE.KMD");
    ASSERT_EQ(LoadModule("BRIDGE.KMD"), 0);
    ModStart();
    ASSERT_EQ(AllocateModuleBuffers(), 0);
  }
  // Runs whole frames, ending just after the last retrace.
  void RunFrames(int n) {
    const uint64_t into_frame = machine.now_ns() % kFrameNs;
    machine.RunFor(uint64_t(n) * kFrameNs - into_frame + 1000);
  }
  std::optional<testing::FakeModule> fake;
};

TEST_F(ClocksTest, FrameCountersCountEveryFrameAndTheModuleIsCalled) {
  fake->module_flags = 0;  // no live data: no meters, but frames still count
  Shared().moduleFlags = 0;
  InstallVsyncHandler();
  for (int n = 0; n < 8; ++n) EXPECT_EQ(GetFrameCounter(n), 0x80);
  ResetFrameCounter(3);
  RunFrames(10);
  EXPECT_EQ(fake->Count(kModFrame), 10);
  EXPECT_EQ(GetFrameCounter(0), 0x8A);
  EXPECT_EQ(GetFrameCounter(3), 10);
  RunFrames(246);
  EXPECT_EQ(GetFrameCounter(3), 0);  // 256 frames after its reset
  RemoveVsyncHandler();
  RunFrames(3);
  EXPECT_EQ(fake->Count(kModFrame), 256);
}

TEST_F(ClocksTest, MetersAreNotDrawnWhileDrawingIsBusy) {
  Shared().moduleFlags = kModuleLivePlayData;
  Shared().meterChannelCount = 16;
  for (int c = 0; c < 16; ++c) {  // full bars, full levels
    App().meterData[c * 3] = 15;
    App().meterData[c * 3 + 1] = 15;
    App().meterData[c * 3 + 2] = 4;
  }
  const auto meter_area = [&] {
    std::string bytes;
    for (int plane = 0; plane < 4; ++plane) {
      auto p = machine.display().Plane(plane);
      bytes.append(reinterpret_cast<const char*>(p.data()), 80 * 60);
    }
    return bytes;
  };
  InstallVsyncHandler();
  const std::string before = meter_area();
  DrawingBusy() = 1;
  RunFrames(2);
  EXPECT_EQ(fake->Count(kModFrame), 2);
  EXPECT_EQ(meter_area(), before);
  DrawingBusy() = 0;
  RunFrames(1);
  EXPECT_NE(meter_area(), before);
  RemoveVsyncHandler();
}

TEST_F(ClocksTest, RemovingTheHandlerRestoresTheMaskBitAsItWas) {
  PortBus& ports = machine.ports();
  for (const bool masked_before : {true, false}) {
    SCOPED_TRACE(masked_before ? "masked before" : "unmasked before");
    ports.Out8(0x02, masked_before ? 0x7F : 0x7B);
    InstallVsyncHandler();
    EXPECT_EQ(ports.In8(0x02) & 0x04, 0);
    ports.Out8(0x02, static_cast<uint8_t>(ports.In8(0x02) & ~0x01));  // another bit changes
    RemoveVsyncHandler();
    EXPECT_EQ(ports.In8(0x02) & 0x04, masked_before ? 0x04 : 0);
    EXPECT_EQ(ports.In8(0x02) & 0x01, 0);
  }
}

// The live digits are plane I; each field's glyphs are the segment glyphs of the 8×12 font.
std::string PanelText(Machine& machine, uint16_t position, int columns) {
  std::string text;
  const auto plane_i = machine.display().Plane(3);
  for (int col = 0; col < columns; ++col) {
    char found = '?';
    for (int code = 0xE0; code <= 0xEA; ++code) {
      bool same = true;
      for (int row = 0; row < 12 && same; ++row) {
        same = plane_i[position + col + row * 80] == Font8x12[(code - 0x40) * 12 + row];
      }
      if (same) found = code == 0xEA ? ':' : static_cast<char>('0' + code - 0xE0);
    }
    bool blank = true;
    for (int row = 0; row < 12; ++row) blank = blank && plane_i[position + col + row * 80] == 0;
    text += blank ? ' ' : found;
  }
  return text;
}

TEST_F(ClocksTest, TimeField) {
  struct Case {
    uint32_t count;
    const char* shown;  // minutes, colon, seconds, the template's colon (not drawn), thirtieths
  };
  const Case cases[] = {
      {900, "00:30 00"},    {1799, "00 59 29"}, {1800, "01:00 00"},
      {180000, "99:00 00"}, {31, "00 01 01"},   {0, "00:00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    DrawPlayTime(c.count);
    EXPECT_EQ(PanelText(machine, 0x0CD5, 8), c.shown);
  }
}

TEST_F(ClocksTest, PlayClockCountsRunningTicksOnly) {
  InstallPlayClock();
  machine.RunFor(30'000'000'000 + 1'000'000);  // 3,600 ticks
  EXPECT_EQ(fake->Count(kModTick), 3600);
  EXPECT_EQ(ReadPlayClock(), 900u);
  TimePanelLastShown() = 255;
  UpdateTimePanel();
  EXPECT_EQ(PanelText(machine, 0x0CD5, 8), "00:30 00");
  EXPECT_EQ(PanelText(machine, 0x0CE3, 3), "001");  // loop count
  EXPECT_EQ(PanelText(machine, 0x10E6, 3), "120");  // tempo

  fake->tick_result = 0;  // stopped or paused: time stands
  machine.RunFor(1'000'000'000);
  EXPECT_EQ(ReadPlayClock(), 900u);

  // Three counted ticks, a reset, three more: the sub-count was reset too.
  fake->tick_result = 1;
  ResetPlayClock();
  const auto ticks = [&](int n) {
    for (int i = 0; i < n; ++i) {
      Regs regs;
      machine.Interrupt(0x15, regs);
    }
  };
  ticks(3);
  ResetPlayClock();
  ticks(3);
  EXPECT_EQ(ReadPlayClock(), 0u);
  ticks(1);
  EXPECT_EQ(ReadPlayClock(), 1u);
  RemovePlayClock();
  EXPECT_EQ(machine.ports().In8(0x0A) & 0x20, 0x20);
}

TEST_F(ClocksTest, FadesTakeOneFramePerStep) {
  struct Case {
    uint16_t brightness;
    int in_frames;
    int in_green;  // entry 6 (15, 15, 15) at the end of the fade-in
    int out_frames;
  };
  const Case cases[] = {
      {5, 1, 0, 0},  // 0 then 5; the fade-out makes no step
      {7, 2, 1, 1},  // 0, 5, then 7; the fade-out writes 2 and stops
      {100, 20, 15, 19},
  };
  InstallVsyncHandler();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brightness);
    App().brightness = c.brightness;
    const uint8_t start = GetFrameCounter(4);
    FadeIn();
    EXPECT_EQ(uint8_t(GetFrameCounter(4) - start), c.in_frames);
    EXPECT_EQ(machine.display().palette().entry(6).green, c.in_green);
    const uint8_t middle = GetFrameCounter(4);
    FadeOut();
    EXPECT_EQ(uint8_t(GetFrameCounter(4) - middle), c.out_frames);
  }
  RemoveVsyncHandler();
}

}  // namespace
}  // namespace kavo
