#include "machine/frame_composer.h"

#include "machine/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

// The composer's picture must always be the display's own composition, byte for byte, however
// little or much changed since the last update; in the window's own pixel layout as well.
class FrameComposerTest : public ::testing::Test {
 public:
  void Out(uint16_t port, uint8_t value) { machine.ports().Out8(port, value); }
  void Plane(int plane, uint16_t offset, uint8_t value) {
    static constexpr uint16_t kSegments[] = {0xA800, 0xB000, 0xB800, 0xE000};
    machine.memory().Write8(MakeFar(kSegments[plane], offset), value);
  }
  void Console(std::string_view text) {
    machine.display().ConsoleWrite({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  // The composer's picture in RGBA bytes, repacked from its layout.
  std::vector<uint8_t> Repacked(const FrameComposer& composer) {
    const PixelLayout& l = composer.layout();
    std::vector<uint8_t> out;
    for (const uint32_t pixel : composer.pixels()) {
      out.insert(out.end(), {uint8_t(pixel >> l.red_shift), uint8_t(pixel >> l.green_shift),
                             uint8_t(pixel >> l.blue_shift), 0xFF});
    }
    return out;
  }

  Machine machine;
};

TEST_F(FrameComposerTest, PictureMatchesTheDisplayAfterEveryKindOfChange) {
  struct Case {
    std::string_view name;
    std::function<void(FrameComposerTest&)> change;
    int first_row;  // the first row reported changed (-1: none)
    size_t rows_changed;
  };
  const std::vector<Case> cases = {
      {"graphics on", [](auto& t) { t.machine.display().SetGraphicsLayer(true); }, 0, 400},
      {"nothing", [](auto&) {}, -1, 0},
      {"one byte", [](auto& t) { t.Plane(2, 80 * 100 + 7, 0x5A); }, 100, 1},
      {"bytes in two planes of two rows",
       [](auto& t) {
         t.Plane(0, 80 * 10 + 79, 0xFF);
         t.Plane(3, 80 * 399, 0x81);
       },
       10, 2},
      {"scattered bytes of one row, at the edges of eight-byte blocks",
       [](auto& t) {
         int plane = 0;
         for (int x : {0, 7, 8, 23, 24, 41, 56, 63, 79}) {
           t.Plane(plane, uint16_t(80 * 200 + x), uint8_t(0x81 + x));
           plane = (plane + 1) % 4;
         }
       },
       200, 1},
      {"a byte written back as it was", [](auto& t) { t.Plane(2, 80 * 100 + 7, 0x5A); }, -1, 0},
      {"module code stores a word across two rows' plane bytes",
       [](auto& t) {
         // mov ax,B800h; mov es,ax; mov word [es:80*151-1],1234h; retf
         const FarPtr code = MakeFar(0x3000, 0x100);
         t.machine.memory().CopyIn(
             code, std::vector<uint8_t>{0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x2F, 0x2F,
                                        0x34, 0x12, 0xCB});
         Regs regs;
         ASSERT_TRUE(t.machine.FarCall(code, regs).ok());
       },
       150, 2},
      {"text", [](auto& t) { t.Console("\x1b[5;10HKAVO"); }, 64, 16},
      {"text over changed graphics",
       [](auto& t) {
         for (int x = 0; x < 80; ++x) t.Plane(1, uint16_t(80 * 70 + x), 0xF0);
       },
       70, 1},
      {"text cleared", [](auto& t) { t.Console("\x1b[2J"); }, 64, 16},
      {"palette",
       [](auto& t) {
         t.Out(0xA8, 3);
         t.Out(0xAA, 0x0F);
       },
       0, 400},
      {"graphics off", [](auto& t) { t.machine.display().SetGraphicsLayer(false); }, 0, 400},
      {"graphics on again", [](auto& t) { t.machine.display().SetGraphicsLayer(true); }, 0, 400},
      {"drawing on page 1", [](auto& t) { t.Out(0xA6, 1); }, -1, 0},
      {"a byte of the page not shown", [](auto& t) { t.Plane(1, 80 * 5, 0x3C); }, -1, 0},
      {"shown page 1", [](auto& t) { t.Out(0xA4, 1); }, 5, 8},
  };
  for (const PixelLayout layout : {PixelLayout::RgbaBytes(), PixelLayout{16, 8, 0}}) {
    FrameComposer composer(layout);
    EXPECT_EQ(composer.Update(machine.display()).first, 0) << "the first update composes all";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      c.change(*this);
      const FrameComposer::Rows rows = composer.Update(machine.display());
      if (c.first_row < 0) {
        EXPECT_TRUE(rows.empty());
      } else {
        EXPECT_EQ(rows.first, c.first_row);
      }
      EXPECT_EQ(composer.changed().count(), c.rows_changed);
      ASSERT_EQ(Repacked(composer), machine.display().ComposeRgba());
    }
    machine.display().Reset();
    for (int p = 0; p < 4; ++p) {
      for (int offset = 0; offset < Display::kPlaneBytes; ++offset) Plane(p, uint16_t(offset), 0);
    }
  }
}

}  // namespace
}  // namespace kavo
