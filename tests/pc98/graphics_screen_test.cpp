#include "pc98/graphics_screen.h"

#include "pc98_fixture.h"

namespace kavo {
namespace {

using GraphicsScreenTest = Pc98Test;

TEST_F(GraphicsScreenTest, InitProgramsSixteenColoursAnd400Lines) {
  struct Case {
    std::string_view name;
    uint8_t biosByte;
    uint8_t v;
  };
  for (const Case& c : {Case{"image bit clear", 0x00, 0x00}, Case{"image bit set", 0x04, 0x40}}) {
    SCOPED_TRACE(c.name);
    machine.memory().Write8(0x054D, c.biosByte);
    InitGraphicsScreen();
    const Display& d = machine.display();
    EXPECT_TRUE(d.mode2_flag(0));   // 01h to 6Ah: analog palette
    EXPECT_FALSE(d.mode1_flag(4));  // 08h to 68h: no line skipping
    const std::array<uint8_t, 8> expected = {0x00, 0x40, 0x00, uint8_t(0x19 | c.v),
                                             0x30, 0x7E, 0x00, c.v};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d.gdc_parameter_ram()[i], expected[i]) << i;
  }
}

TEST_F(GraphicsScreenTest, BrightnessScalesWithTruncation) {
  struct Case {
    uint16_t percent;
    int index;
    Palette::Entry expected;
  };
  const Case cases[] = {
      {100, 1, {10, 7, 15}}, {100, 13, {7, 3, 11}}, {50, 12, {6, 6, 6}},
      {50, 1, {5, 3, 7}},    {1, 6, {0, 0, 0}},     {1, 12, {0, 0, 0}},
      {95, 6, {14, 14, 14}}, {5, 6, {0, 0, 0}},     {7, 6, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SetPaletteBrightness(c.percent);
    EXPECT_EQ(machine.display().palette().entry(c.index), c.expected)
        << c.percent << "% entry " << c.index;
  }
  SetPaletteBrightness(1);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(machine.display().palette().entry(i), (Palette::Entry{0, 0, 0})) << i;
  }
  EXPECT_EQ(PaletteTable, kDefaultPaletteTable);  // scaling never changes the table
}

TEST_F(GraphicsScreenTest, PaletteSlotsReplaceTheirEntries) {
  ApplyPaletteSlot(1, 15, 0, 0);
  EXPECT_EQ(PaletteTable[1], (PaletteEntry{15, 0, 0}));
  EXPECT_EQ(PaletteTable[15], (PaletteEntry{15, 0, 0}));
  const int slots[][2] = {{2, 13}, {3, 14}, {4, 11}, {5, 7}, {6, 2}, {7, 8}, {8, 10}};
  for (const auto& [slot, entry] : slots) {
    ApplyPaletteSlot(slot, 1, 2, uint8_t(slot));
    EXPECT_EQ(PaletteTable[entry], (PaletteEntry{1, 2, uint8_t(slot)})) << "slot " << slot;
  }
  ApplyPaletteSlot(2, 9, 9, 9);  // a later line for the same slot wins
  EXPECT_EQ(PaletteTable[13], (PaletteEntry{9, 9, 9}));

  const auto before = PaletteTable;
  ApplyPaletteSlot(0, 1, 1, 1);
  ApplyPaletteSlot(9, 1, 2, 3);
  EXPECT_EQ(PaletteTable, before);
  for (int fixed : {0, 3, 4, 5, 6, 9, 12})
    EXPECT_EQ(PaletteTable[fixed], kDefaultPaletteTable[fixed]);

  // Values above 15 stay in the table; the hardware shows their low four bits.
  ApplyPaletteSlot(3, 20, 16, 255);
  SetPaletteBrightness(100);
  EXPECT_EQ(PaletteTable[14], (PaletteEntry{20, 16, 255}));
  EXPECT_EQ(machine.display().palette().entry(14), (Palette::Entry{4, 0, 15}));
}

TEST_F(GraphicsScreenTest, TableIsFreshForEachAttachedMachine) {
  ApplyPaletteSlot(1, 0, 0, 0);
  Machine other;
  AttachMachine(&other);
  EXPECT_EQ(PaletteTable, kDefaultPaletteTable);
  AttachMachine(&machine);
}

TEST_F(GraphicsScreenTest, LayerSwitchesAndPages) {
  GraphicsOn();
  TextOff();
  EXPECT_TRUE(machine.display().graphics_layer_on());
  EXPECT_FALSE(machine.display().text_layer_on());
  GraphicsOff();
  TextOn();
  EXPECT_FALSE(machine.display().graphics_layer_on());
  EXPECT_TRUE(machine.display().text_layer_on());

  SetGraphicsPages(1, 0);
  EXPECT_EQ(machine.display().display_page(), 1);
  EXPECT_EQ(machine.display().draw_page(), 0);
  SetGraphicsPages(0, 0);
  EXPECT_EQ(machine.display().display_page(), 0);
}

}  // namespace
}  // namespace kavo
