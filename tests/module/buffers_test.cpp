#include "machine/resident_memory.h"
#include "module/loader.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavo {
namespace {

// メモリの確保ができません。
constexpr std::string_view kNoMemoryLine =
    "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x81\xAE\xE7\xA2\xBA\xE4\xBF\x9D\xE3\x81\x8C\xE3\x81"
    "\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\r\n";

class BuffersTest : public testing::ProgramFixture {
 protected:
  // What ModStart would have filled in.
  void Sizes(uint16_t image, uint16_t work1, uint16_t work2, uint16_t work3) {
    ModuleShared& shared = Shared();
    shared.imageSize = image;
    shared.workSize1 = work1;
    shared.workSize2 = work2;
    shared.workSize3 = work3;
  }
  uint32_t Bytes(FarPtr block) { return machine.heap().BlockBytes(block); }
  // A heap block obtained for n bytes has between n and n + 15 usable bytes.
  void ExpectBlockFor(FarPtr block, uint32_t n) {
    EXPECT_GE(Bytes(block), n);
    EXPECT_LT(Bytes(block), n + 16);
  }
};

TEST_F(BuffersTest, WorkSize1IsRaisedTo1024) {
  for (const uint16_t reported : {uint16_t{0}, uint16_t{500}}) {
    SCOPED_TRACE(reported);
    Sizes(4096, reported, 0, 0);
    ASSERT_EQ(AllocateModuleBuffers(), 0);
    EXPECT_EQ(Shared().workSize1, 1024);
    ExpectBlockFor(Shared().work1, 1280);
    EXPECT_TRUE(Shared().work2.IsNull());
    EXPECT_TRUE(Shared().work3.IsNull());
    FreeModuleBuffers();
    EXPECT_EQ(machine.heap().BlockCount(), 3u);
  }
}

TEST_F(BuffersTest, ImageShrinksInPlaceAndBuffersGet256More) {
  const FarPtr image = App().moduleImage;
  Sizes(0x1234, 2000, 3000, 50);
  ASSERT_EQ(AllocateModuleBuffers(), 0);
  EXPECT_EQ(App().moduleImage, image);
  ExpectBlockFor(image, 0x1234);
  EXPECT_EQ(Shared().workSize1, 2000);
  ExpectBlockFor(Shared().work1, 2256);
  ExpectBlockFor(Shared().work2, 3256);
  ExpectBlockFor(Shared().work3, 306);
  EXPECT_EQ(Shared().hostFlags & kHostWork2Resident, 0);
  EXPECT_EQ(Shared().displayProgramPtr, AppField(&AppState::displayProgram));
  EXPECT_EQ(Shared().meterDataPtr, AppField(&AppState::meterData));
  EXPECT_EQ(Shared().noteListAPtr, AppField(&AppState::noteListA));
  EXPECT_EQ(Shared().noteListBPtr, AppField(&AppState::noteListB));
  EXPECT_EQ(machine.heap().BlockCount(), 6u);
  FreeModuleBuffers();
  EXPECT_EQ(machine.heap().BlockCount(), 3u);
  FreeCoreBlocks();
  EXPECT_EQ(machine.heap().BlockCount(), 0u);
}

TEST_F(BuffersTest, Buffer2FromTheResidentServiceWhenItHasRoom) {
  struct Case {
    std::string_view name;
    std::optional<uint32_t> pool_bytes;  // nullopt: no service
    bool resident;
  };
  const Case cases[] = {
      {"room", 0x8000, true},
      {"exactly enough", 4096, true},
      {"too little", 4080, false},
      {"no service", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Machine fresh;
    AttachMachine(&fresh);
    ASSERT_EQ(AllocateCoreBlocks(), 0);
    std::optional<ResidentMemory> service;
    if (c.pool_bytes) {
      service.emplace(*c.pool_bytes);
      ASSERT_TRUE(service->Install(fresh));
    }
    Sizes(1024, 0, 4096, 0);
    ASSERT_EQ(AllocateModuleBuffers(), 0);
    EXPECT_EQ(Shared().hostFlags & kHostWork2Resident, c.resident ? kHostWork2Resident : 0);
    const FarPtr work2 = Shared().work2;
    EXPECT_EQ(work2.seg >= memory_map::kResidentPoolSeg, c.resident);
    EXPECT_EQ(fresh.heap().BlockCount(), c.resident ? 4u : 5u);
    FreeModuleBuffers();
    // A resident block is never given back.
    EXPECT_EQ(fresh.heap().BlockCount(), 3u);
    if (c.resident) {
      EXPECT_EQ(service->free_bytes(), 0u);
    }
    AttachMachine(&machine);
  }
}

TEST_F(BuffersTest, AResidentServiceThatHangsIsPassedOver) {
  // The signature, and INT 78h pointing at code that never returns.
  const FarPtr resident = MakeFar(0xD000, 0);
  machine.memory().WriteString(resident, "gmpv3sp");
  machine.memory().CopyIn(resident + 0x10, std::vector<uint8_t>{0xEB, 0xFE});  // jmp $
  machine.SetVector(0x7A, resident);
  machine.SetVector(0x78, resident + 0x10);
  machine.cpu().set_budget(10'000);
  machine.SetReportHook([](const std::string&) {});
  Sizes(1024, 0, 4096, 0);
  ASSERT_EQ(AllocateModuleBuffers(), 0);
  EXPECT_EQ(Shared().hostFlags & kHostWork2Resident, 0);
  ExpectBlockFor(Shared().work2, 4096 + 256);
  ASSERT_EQ(machine.reports().size(), 1u);
  EXPECT_NE(machine.reports()[0].find("78h"), std::string::npos);
}

TEST_F(BuffersTest, AnyFailureFreesEverythingAfterOneMessage) {
  struct Case {
    std::string_view name;
    uint16_t image;
    unsigned failing_allocation;  // 0: none
  };
  const Case cases[] = {
      {"image size 0", 0, 0}, {"image size above 32 KiB", 32769, 0},
      {"buffer 1", 1024, 1},  {"buffer 2", 1024, 2},
      {"buffer 3", 1024, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    console.clear();
    FreeCoreBlocks();
    ASSERT_EQ(AllocateCoreBlocks(), 0);
    Sizes(c.image, 100, 200, 300);
    machine.heap().FailAllocation(c.failing_allocation);
    EXPECT_EQ(AllocateModuleBuffers(), -1);
    EXPECT_EQ(console, kNoMemoryLine);
    EXPECT_EQ(machine.heap().BlockCount(), 0u);
    EXPECT_TRUE(AppStatePtr().IsNull());
    machine.heap().FailAllocation(0);
  }
}

}  // namespace
}  // namespace kavo
