#include "machine/glyph_rom.h"
#include "machine/machine.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

constexpr std::array<uint16_t, 4> kSegments = {0xA800, 0xB000, 0xB800, 0xE000};

class DisplayTest : public ::testing::Test {
 protected:
  Display& display() { return machine.display(); }
  void Out(uint16_t port, uint8_t value) { machine.ports().Out8(port, value); }
  uint8_t In(uint16_t port) { return machine.ports().In8(port); }
  uint8_t PlaneByte(int plane, uint16_t offset) {
    return machine.memory().Read8(MakeFar(kSegments[plane], offset));
  }
  void SetPlaneBytes(uint16_t offset, std::array<uint8_t, 4> bytes) {
    for (int p = 0; p < 4; ++p) machine.memory().Write8(MakeFar(kSegments[p], offset), bytes[p]);
  }
  void SetCharger(uint8_t mode, std::array<uint8_t, 4> tiles) {
    Out(0x7C, mode);
    for (uint8_t t : tiles) Out(0x7E, t);
  }
  std::array<uint8_t, 4> Pixel(const std::vector<uint8_t>& frame, int x, int y) {
    const size_t at = (size_t(y) * Display::kWidth + x) * 4;
    return {frame[at], frame[at + 1], frame[at + 2], frame[at + 3]};
  }

  Machine machine;
};

TEST_F(DisplayTest, ChargerAppliesItsModeToEachByteWritten) {
  struct Case {
    std::string_view name;
    uint8_t mode;
    std::array<uint8_t, 4> tiles;
    uint16_t segment;  // the plane window written through
    uint8_t data;
    std::array<uint8_t, 4> expected;  // from old planes F0h, 0Fh, 55h, 00h
  };
  const Case cases[] = {
      {"off writes the addressed plane",
       0x00,
       {0xFF, 0xFF, 0xFF, 0xFF},
       0xB000,
       0x3C,
       {0xF0, 0x3C, 0x55, 0x00}},
      {"off through plane I", 0x00, {}, 0xE000, 0x81, {0xF0, 0x0F, 0x55, 0x81}},
      {"tile write ignores the data",
       0x80,
       {0xFF, 0x00, 0xFF, 0x00},
       0xA800,
       0x12,
       {0xFF, 0x00, 0xFF, 0x00}},
      {"tile write through another plane's window",
       0x80,
       {0x00, 0xFF, 0x00, 0xFF},
       0xE000,
       0,
       {0x00, 0xFF, 0x00, 0xFF}},
      {"read-modify-write paints the data's pixels",
       0xC0,
       {0xFF, 0x00, 0xFF, 0xFF},
       0xA800,
       0x3C,
       {0xFC, 0x03, 0x7D, 0x3C}},
      {"read-modify-write with zero data keeps everything",
       0xC0,
       {0xFF, 0xFF, 0xFF, 0xFF},
       0xA800,
       0x00,
       {0xF0, 0x0F, 0x55, 0x00}},
      {"a disabled plane is left alone",
       0xC2,
       {0xFF, 0xFF, 0xFF, 0xFF},
       0xA800,
       0xFF,
       {0xFF, 0x0F, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPlaneBytes(100, {0xF0, 0x0F, 0x55, 0x00});
    SetCharger(c.mode, c.tiles);
    display().WriteVram(c.segment, 100, c.data);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(PlaneByte(p, 100), c.expected[p]) << "plane " << p;
    EXPECT_EQ(PlaneByte(0, 101), 0);  // neighbours untouched
  }
}

TEST_F(DisplayTest, ChargerTileSequenceRestartsOnModeWrite) {
  Out(0x7C, 0x80);
  Out(0x7E, 0x11);
  Out(0x7E, 0x22);  // interrupted sequence
  SetCharger(0x80, {0xA1, 0xB2, 0xC3, 0xD4});
  EXPECT_EQ(display().grcg().tile(0), 0xA1);
  EXPECT_EQ(display().grcg().tile(3), 0xD4);
}

TEST_F(DisplayTest, ChargerLeavesOtherMemoryAndWordsSplitIntoBytes) {
  SetCharger(0x80, {0xFF, 0xFF, 0xFF, 0xFF});
  display().WriteVram(0x3000, 0x10, 0x42);  // not VRAM: plain memory
  EXPECT_EQ(machine.memory().Read8(MakeFar(0x3000, 0x10)), 0x42);
  SetCharger(0xC0, {0xFF, 0x00, 0x00, 0x00});
  display().WriteVram16(0xA800, 200, 0x0FF0);
  EXPECT_EQ(PlaneByte(0, 200), 0xF0);
  EXPECT_EQ(PlaneByte(0, 201), 0x0F);
  EXPECT_EQ(PlaneByte(1, 200), 0x00);
}

// A column written in one call is the same as its writes one by one, charger on or off, in the
// planes or not, with offsets that wrap the segment or not.
TEST(DisplayColumnTest, ColumnsAreTheirWritesInOrder) {
  struct Case {
    std::string_view name;
    uint8_t mode;  // charger mode register
    uint16_t segment;
    uint16_t offset;
    uint16_t pitch;
  };
  const Case cases[] = {
      {"charger off, inside a plane", 0x00, 0xB000, 100, 80},
      {"charger off, wrapping the segment", 0x00, 0xA800, 0xFF60, 80},
      {"charger off, odd word at the segment's end", 0x00, 0xE000, 0xFFFF - 160, 80},
      {"charger off, outside the planes", 0x00, 0x3000, 10, 3},
      {"read-modify-write", 0xC0, 0xB800, 300, 160},
      {"read-modify-write, planes R and I left alone", 0xCA, 0xE000, 7, 80},
      {"tile write, wrapping into plane R", 0x80, 0xA800, 0x7F00, 80},
  };
  const std::array<uint8_t, 3> bytes = {0x3C, 0xF0, 0x81};
  const std::array<uint16_t, 3> words = {0x0FF0, 0xA55A, 0x8001};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine column;
    Machine single;
    for (Machine* m : {&column, &single}) {
      m->memory().Fill(MakeFar(0xA800, 0), 0xFFFF, 0x66);
      m->ports().Out8(0x7C, c.mode);
      for (uint8_t tile : {0xFF, 0x00, 0xAA, 0x0F}) m->ports().Out8(0x7E, tile);
    }
    auto same = [&] {
      return std::memcmp(column.memory().data(), single.memory().data(), Memory::kSize) == 0;
    };
    column.display().WriteVramColumn(c.segment, c.offset, c.pitch, bytes);
    for (size_t k = 0; k < bytes.size(); ++k) {
      single.display().WriteVram(c.segment, uint16_t(c.offset + k * c.pitch), bytes[k]);
    }
    EXPECT_TRUE(same()) << "bytes";
    column.display().WriteVramColumn16(c.segment, c.offset, c.pitch, words);
    for (size_t k = 0; k < words.size(); ++k) {
      single.display().WriteVram16(c.segment, uint16_t(c.offset + k * c.pitch), words[k]);
    }
    EXPECT_TRUE(same()) << "words";
  }
}

TEST_F(DisplayTest, TileWriteModeReadsAreTileCompares) {
  SetPlaneBytes(10, {0xF0, 0xCC, 0x00, 0x00});
  SetCharger(0x80, {0xFF, 0xFF, 0x00, 0x00});  // colour 3
  EXPECT_EQ(display().ReadVram(0xA800, 10), 0xC0);
  SetCharger(0xC0, {0xFF, 0xFF, 0x00, 0x00});
  EXPECT_EQ(display().ReadVram(0xB000, 10), 0xCC);  // RMW reads the plane addressed
  Out(0x7C, 0x00);
  EXPECT_EQ(display().ReadVram(0xA800, 10), 0xF0);
}

TEST_F(DisplayTest, PaletteComponentsAreFourBitsScaledBy17) {
  Out(0xA8, 5);
  Out(0xAA, 15);    // green
  Out(0xAC, 1);     // red
  Out(0xAE, 0x13);  // above 15: the low four bits, 3
  EXPECT_EQ(display().palette().entry(5), (Palette::Entry{15, 1, 3}));
  EXPECT_EQ(In(0xAE), 3);
  SetPlaneBytes(0, {0x80, 0x00, 0x80, 0x00});  // pixel (0,0) colour 5
  display().SetGraphicsLayer(true);
  display().SetTextLayer(false);
  const auto frame = display().ComposeRgba();
  ASSERT_EQ(frame.size(), size_t{640 * 400 * 4});
  EXPECT_EQ(Pixel(frame, 0, 0), (std::array<uint8_t, 4>{17, 255, 51, 255}));
  EXPECT_EQ(display().PixelIndex(0, 0), 5);
  EXPECT_EQ(display().PixelIndex(1, 0), 0);
}

TEST_F(DisplayTest, HiddenGraphicsLayerShowsBlack) {
  Out(0xA8, 0);
  Out(0xAA, 15);
  display().SetTextLayer(false);
  display().SetGraphicsLayer(false);
  EXPECT_EQ(Pixel(display().ComposeRgba(), 10, 10), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  display().SetGraphicsLayer(true);
  EXPECT_EQ(Pixel(display().ComposeRgba(), 10, 10), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST_F(DisplayTest, DrawPageIsWhatTheWindowReaches) {
  SetPlaneBytes(0, {0xFF, 0, 0, 0});
  Out(0xA6, 1);  // draw page 1: the window now holds page 1, still blank
  EXPECT_EQ(PlaneByte(0, 0), 0x00);
  EXPECT_EQ(display().Plane(0)[0], 0xFF);  // page 0 is still shown
  display().WriteVram(0xA800, 0, 0x0F);
  Out(0xA4, 1);
  EXPECT_EQ(display().Plane(0)[0], 0x0F);
  Out(0xA6, 0);
  EXPECT_EQ(PlaneByte(0, 0), 0xFF);
  EXPECT_EQ(display().Plane(0)[0], 0x0F);
}

TEST_F(DisplayTest, ModeFlipFlopsAndDisplayController) {
  Out(0x68, 0x0B);
  EXPECT_TRUE(display().cg_dot_access());
  Out(0x68, 0x0A);
  EXPECT_FALSE(display().cg_dot_access());
  Out(0x6A, 0x01);
  EXPECT_TRUE(display().mode2_flag(0));
  EXPECT_TRUE(In(0xA0) & 0x04);
  Out(0xA2, 0x4B);
  Out(0xA0, 0x00);  // a parameter of another command: not parameter RAM
  Out(0xA2, 0x72);  // parameter RAM from byte 2
  Out(0xA0, 0x12);
  Out(0xA0, 0x34);
  EXPECT_EQ(display().gdc_last_command(), 0x72);
  EXPECT_EQ(display().gdc_parameter_ram()[0], 0x00);
  EXPECT_EQ(display().gdc_parameter_ram()[2], 0x12);
  EXPECT_EQ(display().gdc_parameter_ram()[3], 0x34);
}

TEST_F(DisplayTest, CgRomPortsAnswerFromTheGlyphSource) {
  const uint16_t jis = 0x2422;
  const auto glyph = JisGlyph(jis);
  Out(0x68, 0x0B);
  Out(0xA1, 0x22);
  Out(0xA3, 0x24 - 0x20);
  for (uint8_t line = 0; line < 16; ++line) {
    Out(0xA5, line + 0x20);
    EXPECT_EQ(In(0xA9), glyph[line * 2]) << "left " << int(line);
    Out(0xA5, line);
    EXPECT_EQ(In(0xA9), glyph[line * 2 + 1]) << "right " << int(line);
  }
  Out(0xA3, 0x00);  // row 0: single-byte characters
  Out(0xA1, 'A');
  Out(0xA5, 5);
  EXPECT_EQ(In(0xA9), AnkGlyph('A')[5]);
}

TEST_F(DisplayTest, CgRomReadsNothingInCodeAccessMode) {
  Out(0x68, 0x0A);
  Out(0xA1, 0x21);
  Out(0xA3, 0x10);  // JIS 3021h
  bool any = false;
  for (uint8_t line = 0; line < 16; ++line) {
    Out(0xA5, line + 0x20);
    any |= In(0xA9) != 0;
  }
  EXPECT_FALSE(any);
}

TEST_F(DisplayTest, ConsoleWritesCellsAndScrollsAtTheBottom) {
  TextLayer& text = display().text();
  const std::string_view hello = "AB\r\nC";
  display().ConsoleWrite({reinterpret_cast<const uint8_t*>(hello.data()), hello.size()});
  EXPECT_EQ(text.CodeAt(0, 0), 'A');
  EXPECT_EQ(text.CodeAt(1, 0), 'B');
  EXPECT_EQ(text.CodeAt(0, 1), 'C');
  EXPECT_EQ(text.AttributeAt(0, 1), TextLayer::kWhite);
  EXPECT_EQ(text.cursor_column(), 1);
  EXPECT_EQ(text.cursor_row(), 1);
  // Cell words live in text VRAM at A000:0000.
  EXPECT_EQ(machine.memory().Read16(MakeFar(0xA000, 160)), 'C');

  for (int i = 0; i < 23; ++i) display().ConsoleWrite(std::vector<uint8_t>{'\n'});
  EXPECT_EQ(text.cursor_row(), 24);
  EXPECT_EQ(text.CodeAt(0, 0), 'A');
  display().ConsoleWrite(std::vector<uint8_t>{'\n', 'D'});  // at the bottom: scrolls
  EXPECT_EQ(text.cursor_row(), 24);
  EXPECT_EQ(text.CodeAt(0, 0), 'C');
  EXPECT_EQ(text.CodeAt(0, 23), 0x20);
  EXPECT_EQ(text.CodeAt(1, 24), 'D');
  const std::string_view cls = "X\x1b[2J";
  display().ConsoleWrite({reinterpret_cast<const uint8_t*>(cls.data()), cls.size()});
  EXPECT_EQ(text.cursor_row(), 0);
  EXPECT_EQ(text.CodeAt(0, 24), 0x20);
}

TEST_F(DisplayTest, ConsoleShiftJis) {
  TextLayer& text = display().text();
  // 82h A0h is JIS 2422h: cell words 2204h and 2284h. 85h 60h is JIS 2941h, one cell.
  // A lead byte written alone waits for its trail byte in the next write.
  display().ConsoleWrite(std::vector<uint8_t>{0x82});
  display().ConsoleWrite(std::vector<uint8_t>{0xA0, 0x85, 0x60, 0x81, 0x7F});
  EXPECT_EQ(text.CodeAt(0, 0), 0x2204);
  EXPECT_EQ(text.CodeAt(1, 0), 0x2284);
  EXPECT_EQ(text.CodeAt(2, 0), 0x4109);
  EXPECT_EQ(text.CodeAt(3, 0), 0x81);  // 81h 7Fh is no pair: two single bytes
  EXPECT_EQ(text.CodeAt(4, 0), 0x7F);
  // A wide character that would start in column 79 starts the next line.
  const std::string_view position = "\x1b[3;80H";
  display().ConsoleWrite({reinterpret_cast<const uint8_t*>(position.data()), position.size()});
  EXPECT_EQ(text.cursor_column(), 79);
  display().ConsoleWrite(std::vector<uint8_t>{0x82, 0xA0});
  EXPECT_EQ(text.CodeAt(79, 2), 0x20);
  EXPECT_EQ(text.CodeAt(0, 3), 0x2204);
  EXPECT_EQ(text.CodeAt(1, 3), 0x2284);
}

TEST_F(DisplayTest, TextLayerIsShownOverGraphicsWhileOn) {
  display().SetGraphicsLayer(true);
  // A reverse-video cell is solid in its colour whatever its glyph: attribute 45h is red.
  machine.memory().Write8(MakeFar(0xA200, 2 * (80 * 2 + 3)), 0x45);
  display().SetTextLayer(true);
  auto frame = display().ComposeRgba();
  EXPECT_EQ(Pixel(frame, 3 * 8, 2 * 16), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(frame, 3 * 8 + 7, 2 * 16 + 15), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(frame, 3 * 8 + 8, 2 * 16), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  display().SetTextLayer(false);
  frame = display().ComposeRgba();
  EXPECT_EQ(Pixel(frame, 3 * 8, 2 * 16), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

TEST_F(DisplayTest, WritePngHoldsTheComposedFrame) {
  display().SetGraphicsLayer(true);
  display().SetTextLayer(false);
  Out(0xA8, 1);
  Out(0xAA, 0);
  Out(0xAC, 15);
  Out(0xAE, 0);
  machine.memory().Write8(MakeFar(0xA800, 80 * 7 + 2), 0x01);  // pixel (23, 7) colour 1
  const std::string path = ::testing::TempDir() + "display_test.png";
  ASSERT_TRUE(display().WritePng(path));

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 400u);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(pixels, display().ComposeRgba());
  EXPECT_EQ(Pixel(pixels, 23, 7), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  std::remove(path.c_str());

  EXPECT_FALSE(display().WritePng(::testing::TempDir() + "no/such/dir/x.png"));
}

}  // namespace
}  // namespace kavo
