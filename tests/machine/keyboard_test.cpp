#include "machine/machine.h"
#include "machine/pc98_keys.h"

#include <gtest/gtest.h>

namespace kavo {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  Regs Bios(uint8_t function, uint8_t al = 0) {
    Regs regs;
    regs.set_ah(function);
    regs.set_al(al);
    EXPECT_TRUE(machine.Interrupt(0x18, regs).ok());
    return regs;
  }
  Machine machine;
  Keyboard& keyboard = machine.keyboard();
};

TEST_F(KeyboardTest, BufferHoldsSixteenKeysInOrder) {
  for (uint16_t i = 0; i < Keyboard::kBufferSize; ++i) EXPECT_TRUE(keyboard.PushKey(0x1000 + i));
  EXPECT_FALSE(keyboard.PushKey(0x2000));  // full: the key is lost
  for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(Bios(0x00).ax, 0x1000 + i);
  for (uint16_t i = 0; i < 5; ++i) EXPECT_TRUE(keyboard.PushKey(0x3000 + i));  // wraps round
  EXPECT_FALSE(keyboard.PushKey(0x2000));
  for (uint16_t i = 5; i < Keyboard::kBufferSize; ++i) EXPECT_EQ(Bios(0x00).ax, 0x1000 + i);
  for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(Bios(0x00).ax, 0x3000 + i);
  EXPECT_EQ(keyboard.buffered(), 0u);
}

TEST_F(KeyboardTest, SenseLeavesTheKeyAndReadRemovesIt) {
  Regs regs = Bios(0x01);
  EXPECT_EQ(regs.bh(), 0);
  keyboard.PushKey(0x001B);
  keyboard.PushKey(0x1C0D);
  for (int i = 0; i < 2; ++i) {
    regs = Bios(0x01);
    EXPECT_EQ(regs.bh(), 1);
    EXPECT_EQ(regs.ax, 0x001B);
  }
  EXPECT_EQ(Bios(0x00).ax, 0x001B);
  EXPECT_EQ(Bios(0x01).ax, 0x1C0D);
  EXPECT_EQ(Bios(0x00).ax, 0x1C0D);
  EXPECT_EQ(Bios(0x01).bh(), 0);
}

TEST_F(KeyboardTest, ReadWaitsOnVirtualTimeUntilAKeyComes) {
  const uint64_t start = machine.now_ns();
  machine.At(start + 250'000'000, [this] { keyboard.PushKey(0x3A00); });
  EXPECT_EQ(Bios(0x00).ax, 0x3A00);
  EXPECT_GE(machine.now_ns(), start + 250'000'000);
  EXPECT_LT(machine.now_ns(), start + 260'000'000);
  // A front end ending the run releases a waiting read with the key word 0.
  machine.At(machine.now_ns() + 1'000'000, [this] { keyboard.CancelWait(); });
  EXPECT_EQ(Bios(0x00).ax, 0);
}

TEST_F(KeyboardTest, InterruptsArriveWhileTheProgramWaitsForAKey) {
  int frames = 0;
  machine.SetVector(0x0A, machine.AddNativeHandler([&](Regs&) {
    ++frames;
    machine.ports().Out8(0x64, 0);  // arm the next one
    machine.ports().Out8(0x00, 0x20);
  }));
  machine.ports().Out8(0x02, 0xFB);  // unmask master line 2
  machine.ports().Out8(0x64, 0);
  machine.At(machine.now_ns() + 20 * Machine::kVsyncPeriodNs + 1,
             [this] { keyboard.PushKey(0x1C0D); });
  EXPECT_EQ(Bios(0x00).ax, 0x1C0D);
  EXPECT_EQ(frames, 20);
  EXPECT_TRUE(machine.interrupts_enabled());
}

TEST_F(KeyboardTest, ShiftAndKeyGroupState) {
  keyboard.SetShiftState(Keyboard::kShift | Keyboard::kKana);
  EXPECT_EQ(Bios(0x02).al(), 0x05);
  keyboard.SetKeyHeld(0x3D, true);  // down arrow: group 7 bit 5
  keyboard.SetKeyHeld(0x38, true);  // INS: group 7 bit 0
  EXPECT_EQ(Bios(0x04, 0x07).ah(), 0x21);
  keyboard.SetKeyHeld(0x38, false);
  EXPECT_EQ(Bios(0x04, 0x07).ah(), 0x20);
  keyboard.SetKeyGroup(0x0E, 0x11);
  EXPECT_EQ(Bios(0x04, 0x0E).ah(), 0x11);
  EXPECT_EQ(Bios(0x04, 0x06).ah(), 0x00);
  EXPECT_EQ(Bios(0x04, 0x40).ah(), 0x00);  // no such group
}

TEST_F(KeyboardTest, LayerSwitches) {
  Bios(0x0D);
  EXPECT_FALSE(machine.display().text_layer_on());
  Bios(0x0C);
  EXPECT_TRUE(machine.display().text_layer_on());
  Bios(0x41);
  EXPECT_FALSE(machine.display().graphics_layer_on());
  Bios(0x40);
  EXPECT_TRUE(machine.display().graphics_layer_on());
}

TEST_F(KeyboardTest, ModuleCodeSensesThroughInt18) {
  keyboard.PushKey(0x6200);
  // mov ah,1; int 18h; retf
  machine.memory().CopyIn(MakeFar(0x3000, 0), std::vector<uint8_t>{0xB4, 0x01, 0xCD, 0x18, 0xCB});
  Regs regs;
  ASSERT_TRUE(machine.FarCall(MakeFar(0x3000, 0), regs).ok());
  EXPECT_EQ(regs.bh(), 1);
  EXPECT_EQ(regs.ax, 0x6200);
  EXPECT_EQ(keyboard.buffered(), 1u);
}

// The key words the program's key tables expect.
TEST(Pc98KeysTest, KeyWordsMatchTheProgramsTables) {
  using pc98_keys::FindKey;
  using pc98_keys::KeyWord;
  struct Case {
    const char* name;
    uint8_t shift;
    uint16_t word;
  };
  const Case cases[] = {
      {"ESC", 0, 0x001B},
      {"ESC", Keyboard::kShift, 0x001B},
      {"ESC", Keyboard::kCtrl, 0x001B},
      {"RETURN", 0, 0x1C0D},
      {"TAB", 0, 0x0F09},
      {"BS", 0, 0x0E08},
      {"SPACE", 0, 0x3420},
      {"XFER", 0, 0x3500},
      {"NFER", 0, 0x5100},
      {"ROLLUP", 0, 0x3600},
      {"ROLLDOWN", Keyboard::kShift, 0x3700},
      {"INS", 0, 0x3800},
      {"DEL", 0, 0x3900},
      {"UP", 0, 0x3A00},
      {"LEFT", 0, 0x3B00},
      {"RIGHT", 0, 0x3C00},
      {"DOWN", 0, 0x3D00},
      {"HOME", 0, 0x3E00},
      {"F1", 0, 0x6200},
      {"F1", Keyboard::kShift, 0x8200},
      {"F2", 0, 0x6300},
      {"f4", Keyboard::kShift, 0x8500},
      {"F6", Keyboard::kShift, 0x8700},
      {"F10", 0, 0x6B00},
      {"F10", Keyboard::kShift, 0x8B00},
      {"L", 0, 0x256C},
      {"^", 0, 0x0C5E},
      {"\\", 0, 0x0D5C},
      {"1", 0, 0x0131},
      {"1", Keyboard::kShift, 0x0121},
      {"MINUS", 0, 0x0B2D},
      {"KP0", 0, 0x4E30},
      {"KPCOMMA", 0, 0x4F2C},
      {"KPPERIOD", 0, 0x502E},
      {"KP5", 0, 0x4735},
      {"KP9", 0, 0x4439},
      {"@", 0, 0x1A40},
      {"[", 0, 0x1B5B},
      {"SLASH", 0, 0x322F},
      {"A", 0, 0x1D61},
      {"A", Keyboard::kShift, 0x1D41},
      {"A", Keyboard::kCaps, 0x1D41},
      {"a", Keyboard::kCaps | Keyboard::kShift, 0x1D61},
      {"A", Keyboard::kCtrl, 0x1D01},
  };
  for (const Case& c : cases) {
    const pc98_keys::Key* key = FindKey(c.name);
    ASSERT_NE(key, nullptr) << c.name;
    EXPECT_EQ(KeyWord(*key, c.shift), c.word) << c.name << " shift " << int{c.shift};
  }
  EXPECT_EQ(FindKey("NOSUCHKEY"), nullptr);

  // The drive letters of the drive change screen, A to Z.
  const uint8_t drive_scans[26] = {0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17,
                                   0x23, 0x24, 0x25, 0x2F, 0x2E, 0x18, 0x19, 0x10, 0x13,
                                   0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29};
  for (int i = 0; i < 26; ++i) {
    const char name[2] = {static_cast<char>('A' + i), 0};
    ASSERT_NE(FindKey(name), nullptr) << name;
    EXPECT_EQ(FindKey(name)->scan, drive_scans[i]) << name;
  }
  // Scan codes are unique, and every key lies in the matrix of sixteen groups.
  for (const pc98_keys::Key& key : pc98_keys::kKeys) {
    EXPECT_EQ(pc98_keys::FindScan(key.scan), &key) << key.name;
    EXPECT_LT(key.scan, Keyboard::kGroupCount * 8) << key.name;
  }
}

}  // namespace
}  // namespace kavo
