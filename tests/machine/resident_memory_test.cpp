#include "machine/resident_memory.h"

#include "machine/machine.h"

#include <gtest/gtest.h>

namespace kavo {
namespace {

Regs Call(Machine& machine, uint16_t ax) {
  Regs regs;
  regs.ax = ax;
  EXPECT_TRUE(machine.Interrupt(ResidentMemory::kServiceVector, regs).ok());
  return regs;
}

TEST(ResidentMemoryTest, SignatureAndService) {
  Machine machine;
  ResidentMemory service(0x3000);
  ASSERT_TRUE(service.Install(machine));
  const FarPtr signature = machine.GetVector(ResidentMemory::kSignatureVector);
  EXPECT_EQ(machine.memory().ReadString(signature, 7), "gmpv3sp");

  EXPECT_EQ(Call(machine, 0x0200).ds, 0x300);  // 16-byte units
  const Regs block = Call(machine, 0x0100);
  EXPECT_FALSE(block.carry());
  EXPECT_EQ(MakeFar(block.ds, block.dx), MakeFar(memory_map::kResidentPoolSeg, 0));
  // The block takes all the free space; nothing is given out twice.
  EXPECT_EQ(Call(machine, 0x0200).ds, 0);
  EXPECT_TRUE(Call(machine, 0x0100).carry());
  EXPECT_TRUE(Call(machine, 0x0300).carry());
}

TEST(ResidentMemoryTest, PoolIsClampedToItsArea) {
  ResidentMemory service(0x100000);
  EXPECT_EQ(service.free_bytes(), memory_map::kResidentPoolBytes);
}

}  // namespace
}  // namespace kavo
