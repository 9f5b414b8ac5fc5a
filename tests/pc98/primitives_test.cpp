#include "pc98/primitives.h"

#include "pc98_fixture.h"

namespace kavo {
namespace {

class PrimitivesTest : public Pc98Test {
 protected:
  // Plane B shows the label bytes first, first + 1, ... at position: two a row, 14 rows.
  void ExpectLabel(uint16_t position, int first) {
    for (int r = 0; r < 14; ++r) {
      EXPECT_EQ(Plane(0, uint16_t(position + 80 * r)), first + 2 * r) << r;
      EXPECT_EQ(Plane(0, uint16_t(position + 80 * r + 1)), first + 1 + 2 * r) << r;
    }
  }
};

TEST_F(PrimitivesTest, SetGrcgWritesModeAndTiles) {
  SetGrcg(13, kGrcgReadModifyWrite);
  const Grcg& grcg = machine.display().grcg();
  EXPECT_EQ(grcg.mode(), 0xC0);
  EXPECT_EQ(grcg.tile(0), 0xFF);
  EXPECT_EQ(grcg.tile(1), 0x00);
  EXPECT_EQ(grcg.tile(2), 0xFF);
  EXPECT_EQ(grcg.tile(3), 0xFF);
}

TEST_F(PrimitivesTest, ClearGraphicsFillsEveryPixelAndSwitchesTheChargerOff) {
  for (const uint8_t colour : {0, 13}) {
    SCOPED_TRACE(int(colour));
    FillPlanes(0x5A);
    ClearGraphics(colour);
    EXPECT_FALSE(machine.display().grcg().on());
    for (int p = 0; p < kVramPlanes; ++p) {
      const uint8_t expected = (colour >> p) & 1 ? 0xFF : 0x00;
      EXPECT_EQ(Plane(p, 0), expected);
      EXPECT_EQ(Plane(p, 31999), expected);
      int wrong = 0;
      for (uint16_t o = 0; o < kVramPlaneBytes; ++o) wrong += Plane(p, o) != expected;
      EXPECT_EQ(wrong, 0) << "plane " << p;
    }
  }
}

TEST_F(PrimitivesTest, ClearMessageAreaKeepsTheDither) {
  // Rows 324-399 in the colour-14 dither (planes R, G, I), with plane-B text over it.
  for (uint16_t o = VramPosition(324, 0); o < kVramPlaneBytes; ++o) {
    const uint8_t dither = (o / 80) % 2 ? 0xAA : 0x55;
    for (int p = 1; p < 4; ++p) SetPlane(p, o, dither);
    SetPlane(0, o, 0x3C);
  }
  ClearMessageArea();
  int wrong = 0;
  for (uint16_t o = VramPosition(324, 0); o < kVramPlaneBytes; ++o) {
    const uint8_t dither = (o / 80) % 2 ? 0xAA : 0x55;
    for (int p = 1; p < 4; ++p) wrong += Plane(p, o) != dither;
    wrong += Plane(0, o) != (o < VramPosition(340, 0) ? 0x3C : 0x00);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Plane(0, 27199), 0x3C);  // row 339, the header line
  EXPECT_EQ(Plane(0, 27200), 0x00);
}

TEST_F(PrimitivesTest, TrackScrollArrows) {
  const std::vector<uint8_t> up = {0x18, 0x3C, 0x7E, 0xFF};
  const std::vector<uint8_t> down = {0xFF, 0x7E, 0x3C, 0x18};
  const std::vector<uint8_t> none(4, 0);
  struct Case {
    uint8_t flags;
    const std::vector<uint8_t>& at78;
    const std::vector<uint8_t>& at79;
  };
  for (const Case& c :
       {Case{3, up, down}, Case{0, none, none}, Case{1, up, none}, Case{2, none, down}}) {
    SCOPED_TRACE(int(c.flags));
    DrawTrackScrollArrows(c.flags);
    EXPECT_EQ(Column(0, VramPosition(72, 78), 4), c.at78);
    EXPECT_EQ(Column(0, VramPosition(72, 79), 4), c.at79);
    EXPECT_EQ(Plane(0, VramPosition(71, 78)), 0);
    EXPECT_EQ(Plane(0, VramPosition(76, 79)), 0);
    EXPECT_EQ(Plane(1, VramPosition(72, 79)), 0);
  }
}

TEST_F(PrimitivesTest, ChannelLabelIndexIsEightBitsAndOffsetSixteen) {
  const FarPtr table = MakeFar(0x4000, 0x0010);
  for (int i = 0; i < 256 * 28; ++i) machine.memory().Write8(table + uint16_t(i), uint8_t(i / 28));
  // Bitmap 255 starts 7,140 bytes in; give it a recognisable pattern.
  for (int i = 0; i < 28; ++i)
    machine.memory().Write8(table + uint16_t(7140 + i), uint8_t(0xC0 + i));
  SetChannelLabelTable(table.off, table.seg);
  const uint16_t position = VramPosition(300, 10);
  DrawChannelLabel(position, 255);
  ExpectLabel(position, 0xC0);
  EXPECT_EQ(Plane(0, uint16_t(position + 80 * 14)), 0);
  EXPECT_EQ(Plane(1, position), 0);
  DrawChannelLabel(position, 3);
  EXPECT_EQ(Plane(0, position), 3);
}

// A label drawn again where it shows is drawn over whatever was written there since, and after
// a change of its table's bytes.
TEST_F(PrimitivesTest, ChannelLabelIsDrawnAgainOverAnotherWrite) {
  const FarPtr table = MakeFar(0x4000, 0x0010);
  for (int i = 0; i < 28; ++i) machine.memory().Write8(table + uint16_t(i), uint8_t(0x40 + i));
  SetChannelLabelTable(table.off, table.seg);
  const uint16_t position = VramPosition(120, 30);
  for (int i = 0; i < 3; ++i) DrawChannelLabel(position, 0);
  ExpectLabel(position, 0x40);
  machine.memory().Write8(MakeFar(kPlaneBSeg, uint16_t(position + 80 * 13 + 1)), 0);
  DrawChannelLabel(position, 0);
  ExpectLabel(position, 0x40);
  for (int i = 0; i < 28; ++i) machine.memory().Write8(table + uint16_t(i), uint8_t(0x60 + i));
  DrawChannelLabel(position, 0);
  ExpectLabel(position, 0x60);
}

// A label that runs past the end of the table's segment is read on from its start.
TEST_F(PrimitivesTest, ChannelLabelWrapsWithinTheTableSegment) {
  const FarPtr table = MakeFar(0x4000, 0xFFF0);  // label 0: 16 bytes here, 12 from 4000:0000
  for (int i = 0; i < 28; ++i) machine.memory().Write8(table + uint16_t(i), uint8_t(0x80 + i));
  machine.memory().Fill(MakeFar(0x5000, 0), 16, 0x11);  // linearly after 4000:FFFF
  SetChannelLabelTable(table.off, table.seg);
  const uint16_t position = VramPosition(300, 10);
  DrawChannelLabel(position, 0);
  ExpectLabel(position, 0x80);
}

}  // namespace
}  // namespace kavo
