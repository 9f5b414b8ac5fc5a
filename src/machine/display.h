// The display: graphics planes B, R, G, I with the graphic charger, the analog palette, the mode
// flip-flops, the graphics display controller's ports, two graphics pages, the graphics and text
// layer switches, the text layer and the character-generator ROM. It composes a frame on request
// and never draws on its own.
#pragma once

#include "machine/cg_rom.h"
#include "machine/grcg.h"
#include "machine/memory_map.h"
#include "machine/palette.h"
#include "machine/pixel_layout.h"
#include "machine/text_layer.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavo {

class Machine;
class PortBus;

class Display {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;
  static constexpr size_t kPixels = size_t{kWidth} * kHeight;
  static constexpr size_t kFrameBytes = kPixels * 4;
  static constexpr int kPlanes = 4;
  static constexpr uint16_t kPlaneBytes = 32'000;  // 400 rows of 80 bytes
  static constexpr uint16_t kBytesPerRow = 80;
  // Each plane's segment window is 32 KiB; the last 768 bytes are not shown.
  static constexpr uint32_t kWindowBytes = memory_map::kPlaneWindowBytes;
  static constexpr std::array<uint16_t, kPlanes> kPlaneSegments = memory_map::kPlaneSegments;

  // Maps the display's ports on the machine's bus.
  explicit Display(Machine& machine);
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  // Device state to power-on: charger off, start-up palette, page 0, graphics layer off, text
  // layer on and blank. Graphics VRAM is left as it is.
  void Reset();

  // The visible picture (graphics layer, then the text layer over it): kWidth × kHeight pixels,
  // row-major, 4 bytes each in the order R, G, B, A. A hidden graphics layer shows black.
  std::vector<uint8_t> ComposeRgba() const;
  void ComposeRgba(std::span<uint8_t, kFrameBytes> out) const;
  // Pixel rows [first_row, end_row) of the same picture into a frame of kWidth × kHeight
  // pixels, each packed as layout says; the other rows are left as they are.
  void ComposeRows(std::span<uint32_t, kPixels> frame, const PixelLayout& layout, int first_row,
                   int end_row) const;
  // The two steps of ComposeRows, for composing less than whole rows. The graphics layer's
  // pixels of plane bytes [first_byte, end_byte) (eight pixels each; black where the layer is
  // off), then the text layer over rows.
  struct PackedColours {
    std::array<uint64_t, 256> pairs{};  // two adjacent pixels by their colour indices, left low
  };
  PackedColours PackColours(const PixelLayout& layout) const;
  void ComposeGraphics(std::span<uint32_t, kPixels> frame, const PackedColours& colours,
                       int first_byte, int end_byte) const;
  void ComposeText(std::span<uint32_t, kPixels> frame, const PixelLayout& layout, int first_row,
                   int end_row) const;
  // The composed frame as an RGB PNG file; false when the file cannot be written.
  bool WritePng(const std::string& path) const;

  // The text layer: DOS console output (Shift-JIS bytes, CR and LF) goes here.
  void ConsoleWrite(std::span<const uint8_t> bytes) { text_.Write(bytes); }
  // Layer switches (INT 18h functions 0Ch/0Dh and 40h/41h).
  void SetTextLayer(bool on) { state_.text_on = on; }
  void SetGraphicsLayer(bool on) { state_.graphics_on = on; }
  bool text_layer_on() const { return state_.text_on; }
  bool graphics_layer_on() const { return state_.graphics_on; }

  // CPU access to memory through the display: writes and reads inside a graphics plane's
  // window go through the charger when it is on; other addresses are plain memory. (Module code
  // run by the emulator stores into the planes directly, without the charger.)
  void WriteVram(uint16_t segment, uint16_t offset, uint8_t value);
  void WriteVram16(uint16_t segment, uint16_t offset, uint16_t value);
  // WriteVram of values[k] at offset + k × pitch (offsets wrap in the segment), for every k in
  // order: a glyph's column in one call.
  void WriteVramColumn(uint16_t segment, uint16_t offset, uint16_t pitch,
                       std::span<const uint8_t> values);
  // The same with WriteVram16: a column of words.
  void WriteVramColumn16(uint16_t segment, uint16_t offset, uint16_t pitch,
                         std::span<const uint16_t> values);
  uint8_t ReadVram(uint16_t segment, uint16_t offset) const;

  // The shown page's plane (0 B, 1 R, 2 G, 3 I).
  std::span<const uint8_t> Plane(int plane) const;

  // Which rows may have changed, from the writes memory noted (by whatever wrote: the charger,
  // host code, module code): each collection that finds writes raises the generation, and the
  // pixel rows of the shown planes and the text rows written since the last one take it. A
  // reader keeps the generation it saw last; nothing was written when it is still the same.
  void CollectWrites();
  uint64_t write_generation() const { return writes_.generation; }
  uint64_t plane_row_generation(int row) const { return writes_.plane_rows[size_t(row)]; }
  uint64_t text_row_generation(int row) const { return writes_.text_rows[size_t(row)]; }
  // What a drawer put in the shown planes is still there while none of its rows has been written
  // since: DrawnStamp collects the writes made so far and gives the generation that covers them
  // (0 while the page drawn on is not the one shown, whose writes are not collected);
  // PlaneRowsUnwrittenSince says that no row of [first_row, first_row + rows) was written after
  // the stamp.
  uint64_t DrawnStamp();
  bool PlaneRowsUnwrittenSince(int first_row, int rows, uint64_t stamp);
  // Colour index 0-15 of one pixel of the shown page.
  int PixelIndex(int x, int y) const;

  const Grcg& grcg() const { return grcg_; }
  const Palette& palette() const { return palette_; }
  TextLayer& text() { return text_; }
  const TextLayer& text() const { return text_; }

  // Mode flip-flop 1 (port 68h) and 2 (port 6Ah): a write of (n << 1) | v sets flag n to v.
  bool mode1_flag(int n) const { return state_.mode1[n]; }
  bool mode2_flag(int n) const { return state_.mode2[n]; }
  // Flip-flop 1 flag 5: the character-generator ROM is read dot by dot (0Bh) or by code (0Ah).
  bool cg_dot_access() const { return state_.mode1[5]; }
  int display_page() const { return state_.display_page; }
  int draw_page() const { return state_.draw_page; }
  // The graphics display controller: commands and parameters are accepted and kept; it is
  // always ready. The 16 bytes of its parameter RAM as commands 70h-7Fh wrote them.
  uint8_t gdc_last_command() const { return state_.gdc_command; }
  const std::array<uint8_t, 16>& gdc_parameter_ram() const { return state_.gdc_pram; }
  static constexpr uint8_t kGdcStatusReady = 0x04;  // command queue empty

 private:
  struct State {
    bool graphics_on = false;
    bool text_on = true;
    std::bitset<8> mode1;
    std::bitset<128> mode2;
    int display_page = 0;
    int draw_page = 0;
    uint8_t gdc_command = 0;
    int gdc_pram_next = -1;  // -1: the last command was not a parameter-RAM write
    std::array<uint8_t, 16> gdc_pram{};
  };

  void MapPorts(PortBus& bus);
  void SetDrawPage(int page);
  void GdcCommand(uint8_t value);
  void GdcParameter(uint8_t value);
  // Plane and plane offset of a linear address, or -1 for an address outside the planes.
  static int PlaneOf(uint32_t linear, uint32_t& plane_offset);
  // The four planes' bytes at plane_offset, the rows of span_bytes of them noted as written.
  Grcg::PlaneBytes PlaneBytesAt(uint32_t plane_offset, uint32_t span_bytes = 1);
  // Every row taken as written: the shown page changed.
  void TouchAll();
  // Where span_bytes bytes from segment:offset lie in memory when the charger is off and they
  // wrap neither the offset nor the address space; nullptr otherwise. The caller marks what it
  // changes.
  uint8_t* PlainRun(uint16_t segment, uint16_t offset, uint32_t span_bytes);
  const uint8_t* ShownPlane(int plane) const;

  Machine& machine_;
  Grcg grcg_;
  Palette palette_;
  CgRom cg_rom_;
  TextLayer text_;
  State state_;
  struct Writes {
    uint64_t generation = 1;
    std::array<uint64_t, kHeight> plane_rows{};
    std::array<uint64_t, TextLayer::kRows> text_rows{};
  };
  Writes writes_;
  // Rows of the shown planes the charger wrote since the last collection.
  std::array<uint64_t, (kHeight + 63) / 64> charged_rows_{};
  bool charged_any_ = false;
  // The page the VRAM window does not reach at the moment, one 32 KiB window per plane.
  std::vector<uint8_t> hidden_page_;
};

}  // namespace kavo
