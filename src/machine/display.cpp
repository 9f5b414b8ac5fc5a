#include "machine/display.h"

#include "machine/host_file.h"
#include "machine/machine.h"
#include "machine/port_map.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kavo {
namespace {

uint32_t PlaneBase(int plane) { return uint32_t{Display::kPlaneSegments[plane]} << 4; }

// Planes B, R, G: three consecutive windows; I on its own.
constexpr uint32_t kBrgBase = uint32_t{memory_map::kPlaneBSeg} << 4;
constexpr uint32_t kBrgEnd = (uint32_t{memory_map::kPlaneGSeg} << 4) + Display::kWindowBytes;
constexpr uint32_t kIBase = uint32_t{memory_map::kPlaneISeg} << 4;
constexpr uint32_t kIEnd = kIBase + Display::kWindowBytes;

// Byte k of an entry is bit 7 − k of its index: the eight pixels of a plane byte, left first.
constexpr std::array<uint64_t, 256> kSpreadBits = [] {
  std::array<uint64_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    for (int k = 0; k < 8; ++k) {
      if ((v >> (7 - k)) & 1) table[v] |= uint64_t{1} << (8 * k);
    }
  }
  return table;
}();

}  // namespace

Display::Display(Machine& machine)
    : machine_(machine), text_(machine.memory()), hidden_page_(size_t{kPlanes} * kWindowBytes, 0) {
  MapPorts(machine.ports());
  Reset();
}

void Display::Reset() {
  if (state_.draw_page != 0) SetDrawPage(0);
  state_ = {};
  grcg_.Reset();
  palette_.Reset();
  cg_rom_.Reset();
  text_.Reset();
}

void Display::MapPorts(PortBus& bus) {
  bus.Map(port_map::kGrcgMode, nullptr, [this](uint8_t v) { grcg_.WriteMode(v); });
  bus.Map(port_map::kGrcgTile, nullptr, [this](uint8_t v) { grcg_.WriteTile(v); });

  bus.Map(
      port_map::kPaletteIndex, [this] { return palette_.index(); },
      [this](uint8_t v) { palette_.WriteIndex(v); });
  bus.Map(
      port_map::kPaletteGreen, [this] { return palette_.entry(palette_.index()).green; },
      [this](uint8_t v) { palette_.WriteGreen(v); });
  bus.Map(
      port_map::kPaletteRed, [this] { return palette_.entry(palette_.index()).red; },
      [this](uint8_t v) { palette_.WriteRed(v); });
  bus.Map(
      port_map::kPaletteBlue, [this] { return palette_.entry(palette_.index()).blue; },
      [this](uint8_t v) { palette_.WriteBlue(v); });

  bus.Map(port_map::kModeFlipFlop1, nullptr,
          [this](uint8_t v) { state_.mode1[(v >> 1) & 0x07] = v & 1; });
  bus.Map(port_map::kModeFlipFlop2, nullptr,
          [this](uint8_t v) { state_.mode2[(v >> 1) & 0x7F] = v & 1; });

  bus.Map(
      port_map::kGdcParameter, [] { return kGdcStatusReady; },
      [this](uint8_t v) { GdcParameter(v); });
  bus.Map(
      port_map::kGdcCommand, [] { return uint8_t{0x00}; }, [this](uint8_t v) { GdcCommand(v); });

  bus.Map(port_map::kDisplayPage, nullptr, [this](uint8_t v) {
    if (state_.display_page != (v & 1)) TouchAll();
    state_.display_page = v & 1;
  });
  bus.Map(port_map::kDrawPage, nullptr, [this](uint8_t v) { SetDrawPage(v & 1); });

  bus.Map(port_map::kCgCell, nullptr, [this](uint8_t v) { cg_rom_.WriteCell(v); });
  bus.Map(port_map::kCgRow, nullptr, [this](uint8_t v) { cg_rom_.WriteRow(v); });
  bus.Map(port_map::kCgLine, nullptr, [this](uint8_t v) { cg_rom_.WriteLine(v); });
  // Writes to the data port program user-defined characters, which this ROM has none of.
  bus.Map(
      port_map::kCgData, [this] { return cg_rom_.Read(cg_dot_access()); }, [](uint8_t) {});
}

void Display::GdcCommand(uint8_t value) {
  state_.gdc_command = value;
  state_.gdc_pram_next = (value & 0xF0) == 0x70 ? value & 0x0F : -1;
}

void Display::GdcParameter(uint8_t value) {
  if (state_.gdc_pram_next < 0) return;
  state_.gdc_pram[state_.gdc_pram_next] = value;
  state_.gdc_pram_next = (state_.gdc_pram_next + 1) & 0x0F;
}

// The VRAM window always reaches the draw page: changing it exchanges the window's contents
// with the page kept aside.
void Display::SetDrawPage(int page) {
  if (page == state_.draw_page) return;
  Memory& memory = machine_.memory();
  for (int p = 0; p < kPlanes; ++p) {
    std::span<uint8_t> window = memory.Span(PlaneBase(p), kWindowBytes);
    std::swap_ranges(window.begin(), window.end(), hidden_page_.begin() + p * kWindowBytes);
  }
  state_.draw_page = page;
  TouchAll();
}

void Display::TouchAll() {
  ++writes_.generation;
  writes_.plane_rows.fill(writes_.generation);
  writes_.text_rows.fill(writes_.generation);
}

void Display::CollectWrites() {
  Memory& memory = machine_.memory();
  // Nothing marked or charged since the last collection: nothing to look for.
  const bool charged = std::exchange(charged_any_, false);
  if (!memory.TakeAnyWritten() && !charged) return;
  const uint64_t next = writes_.generation + 1;
  bool any = false;
  // A row of 80 bytes is five paragraphs; a text row (80 words) ten.
  constexpr uint32_t kRowParagraphs = kBytesPerRow / 16;
  static_assert(kBytesPerRow % 16 == 0);
  const bool shown_is_drawn = state_.display_page == state_.draw_page;
  for (int p = 0; p < kPlanes; ++p) {
    const uint32_t base = PlaneBase(p) >> 4;
    memory.TakeWritten(base, base + kPlaneBytes / 16, [&](uint32_t paragraph) {
      const uint32_t row = (paragraph - base) / kRowParagraphs;
      // Writes to the page not shown change nothing seen until the pages are exchanged.
      if (shown_is_drawn) {
        writes_.plane_rows[row] = next;
        any = true;
      }
      return base + (row + 1) * kRowParagraphs;
    });
  }
  // The charger's writes, marked by row as they were made.
  for (size_t word = 0; word < charged_rows_.size(); ++word) {
    for (uint64_t bits = std::exchange(charged_rows_[word], 0); bits != 0; bits &= bits - 1) {
      writes_.plane_rows[word * 64 + size_t(std::countr_zero(bits))] = next;
      any = true;
    }
  }
  constexpr uint32_t kTextRowParagraphs = TextLayer::kColumns * 2 / 16;
  for (const uint32_t linear : {TextLayer::kCodeBase, TextLayer::kAttributeBase}) {
    const uint32_t base = linear >> 4;
    memory.TakeWritten(base, base + TextLayer::kRows * kTextRowParagraphs, [&](uint32_t paragraph) {
      const uint32_t row = (paragraph - base) / kTextRowParagraphs;
      writes_.text_rows[row] = next;
      any = true;
      return base + (row + 1) * kTextRowParagraphs;
    });
  }
  if (any) writes_.generation = next;
}

uint64_t Display::DrawnStamp() {
  CollectWrites();
  return state_.display_page == state_.draw_page ? writes_.generation : 0;
}

bool Display::PlaneRowsUnwrittenSince(int first_row, int rows, uint64_t stamp) {
  if (stamp == 0 || state_.display_page != state_.draw_page || first_row < 0 ||
      first_row + rows > kHeight) {
    return false;
  }
  CollectWrites();
  if (writes_.generation == stamp) return true;  // nothing collected since
  const auto first = writes_.plane_rows.begin() + first_row;
  return std::all_of(first, first + rows, [stamp](uint64_t g) { return g <= stamp; });
}

int Display::PlaneOf(uint32_t linear, uint32_t& plane_offset) {
  plane_offset = linear & (kWindowBytes - 1);
  if (linear >= kBrgBase && linear < kBrgEnd) return static_cast<int>((linear - kBrgBase) >> 15);
  if (linear >= kIBase && linear < kIEnd) return 3;
  return -1;
}

Grcg::PlaneBytes Display::PlaneBytesAt(uint32_t plane_offset, uint32_t span_bytes) {
  uint8_t* memory = machine_.memory().data();
  Grcg::PlaneBytes bytes;
  for (int p = 0; p < kPlanes; ++p) bytes[p] = memory + PlaneBase(p) + plane_offset;
  // The same rows of every plane: marked once, by row, when they are shown.
  if (state_.display_page == state_.draw_page && plane_offset < kPlaneBytes) {
    const uint32_t end =
        std::min<uint32_t>((plane_offset + span_bytes - 1) / kBytesPerRow + 1, kHeight);
    for (uint32_t row = plane_offset / kBytesPerRow; row < end; ++row) {
      charged_rows_[row / 64] |= uint64_t{1} << (row % 64);
    }
    charged_any_ = true;
  }
  return bytes;
}

// With the charger off a CPU write is a plain store; a run that neither wraps its segment's
// offset nor the 1 MiB space is stored straight into memory.
uint8_t* Display::PlainRun(uint16_t segment, uint16_t offset, uint32_t span_bytes) {
  const uint32_t linear = (uint32_t{segment} << 4) + offset;
  if (grcg_.on() || offset + span_bytes > 0x10000 || linear + span_bytes > Memory::kSize) {
    return nullptr;
  }
  return machine_.memory().data() + linear;
}

void Display::WriteVram(uint16_t segment, uint16_t offset, uint8_t value) {
  const uint32_t linear = Memory::Wrap((uint32_t{segment} << 4) + offset);
  uint32_t plane_offset = 0;
  if (grcg_.on() && PlaneOf(linear, plane_offset) >= 0) {
    grcg_.Write(PlaneBytesAt(plane_offset), value);
  } else {
    machine_.memory().Write8(linear, value);
  }
}

void Display::WriteVramColumn(uint16_t segment, uint16_t offset, uint16_t pitch,
                              std::span<const uint8_t> values) {
  if (values.empty()) return;
  const uint32_t span_bytes = uint32_t{pitch} * (values.size() - 1) + 1;
  if (uint8_t* run = PlainRun(segment, offset, span_bytes)) {
    // Stores that change nothing are not marked as written.
    Memory& memory = machine_.memory();
    uint32_t linear = (uint32_t{segment} << 4) + offset;
    for (const uint8_t value : values) {
      if (*run != value) {
        *run = value;
        memory.MarkParagraph(linear >> 4);
      }
      run += pitch;
      linear += pitch;
    }
    return;
  }
  // Through the charger, a column inside one plane's window at a time.
  const uint32_t linear = (uint32_t{segment} << 4) + offset;
  uint32_t plane_offset = 0;
  if (grcg_.on() && offset + span_bytes <= 0x10000 && linear + span_bytes <= Memory::kSize &&
      PlaneOf(linear, plane_offset) >= 0 && plane_offset + span_bytes <= kWindowBytes) {
    grcg_.WriteColumn(PlaneBytesAt(plane_offset, span_bytes), pitch, values);
    return;
  }
  for (const uint8_t value : values) {
    WriteVram(segment, offset, value);
    offset = static_cast<uint16_t>(offset + pitch);
  }
}

void Display::WriteVramColumn16(uint16_t segment, uint16_t offset, uint16_t pitch,
                                std::span<const uint16_t> values) {
  if (values.empty()) return;
  if (uint8_t* run = PlainRun(segment, offset, uint32_t{pitch} * (values.size() - 1) + 2)) {
    // The guest's words are stored low byte first, as the host's.
    static_assert(std::endian::native == std::endian::little);
    Memory& memory = machine_.memory();
    uint32_t linear = (uint32_t{segment} << 4) + offset;
    for (const uint16_t value : values) {
      if (std::memcmp(run, &value, 2) != 0) {
        std::memcpy(run, &value, 2);
        memory.MarkWritten(linear, 2);
      }
      run += pitch;
      linear += pitch;
    }
    return;
  }
  for (const uint16_t value : values) {
    WriteVram16(segment, offset, value);
    offset = static_cast<uint16_t>(offset + pitch);
  }
}

void Display::WriteVram16(uint16_t segment, uint16_t offset, uint16_t value) {
  WriteVram(segment, offset, static_cast<uint8_t>(value));
  WriteVram(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t Display::ReadVram(uint16_t segment, uint16_t offset) const {
  const uint32_t linear = Memory::Wrap((uint32_t{segment} << 4) + offset);
  uint32_t plane_offset = 0;
  if (PlaneOf(linear, plane_offset) >= 0 && grcg_.on() && !(grcg_.mode() & Grcg::kRmw)) {
    std::array<uint8_t, kPlanes> bytes;
    for (int p = 0; p < kPlanes; ++p)
      bytes[p] = machine_.memory().Read8(PlaneBase(p) + plane_offset);
    return grcg_.Compare(bytes);
  }
  return machine_.memory().Read8(linear);
}

const uint8_t* Display::ShownPlane(int plane) const {
  if (state_.display_page == state_.draw_page) return machine_.memory().data() + PlaneBase(plane);
  return hidden_page_.data() + plane * kWindowBytes;
}

std::span<const uint8_t> Display::Plane(int plane) const {
  return {ShownPlane(plane), kPlaneBytes};
}

int Display::PixelIndex(int x, int y) const {
  const int offset = y * kBytesPerRow + x / 8;
  const int bit = 7 - x % 8;
  int index = 0;
  for (int p = 0; p < kPlanes; ++p) index |= ((ShownPlane(p)[offset] >> bit) & 1) << p;
  return index;
}

std::vector<uint8_t> Display::ComposeRgba() const {
  std::vector<uint8_t> frame(kFrameBytes);
  ComposeRgba(std::span<uint8_t, kFrameBytes>(frame.data(), kFrameBytes));
  return frame;
}

void Display::ComposeRgba(std::span<uint8_t, kFrameBytes> out) const {
  std::vector<uint32_t> frame(kPixels);
  ComposeRows(std::span<uint32_t, kPixels>(frame), PixelLayout::RgbaBytes(), 0, kHeight);
  std::memcpy(out.data(), frame.data(), kFrameBytes);
}

void Display::ComposeRows(std::span<uint32_t, kPixels> frame, const PixelLayout& layout,
                          int first_row, int end_row) const {
  first_row = std::clamp(first_row, 0, int{kHeight});
  end_row = std::clamp(end_row, first_row, int{kHeight});
  ComposeGraphics(frame, PackColours(layout), first_row * kBytesPerRow, end_row * kBytesPerRow);
  ComposeText(frame, layout, first_row, end_row);
}

Display::PackedColours Display::PackColours(const PixelLayout& layout) const {
  std::array<uint32_t, Palette::kEntries> colours;
  for (int i = 0; i < Palette::kEntries; ++i) {
    const auto rgba = palette_.Rgba(i);
    colours[i] = state_.graphics_on ? layout.Pack(rgba[0], rgba[1], rgba[2]) : layout.Pack(0, 0, 0);
  }
  PackedColours packed;
  for (int pair = 0; pair < 256; ++pair) {
    const uint64_t left = colours[pair & 0x0F];
    const uint64_t right = colours[pair >> 4];
    packed.pairs[pair] =
        std::endian::native == std::endian::little ? left | right << 32 : left << 32 | right;
  }
  return packed;
}

void Display::ComposeGraphics(std::span<uint32_t, kPixels> frame, const PackedColours& colours,
                              int first_byte, int end_byte) const {
  // Eight pixels at a time: each plane byte spread to one bit per pixel byte, the four planes
  // shifted into place, then two pixels per look-up.
  const uint8_t* b = ShownPlane(0);
  const uint8_t* r = ShownPlane(1);
  const uint8_t* g = ShownPlane(2);
  const uint8_t* i = ShownPlane(3);
  uint32_t* pixel = frame.data() + size_t(first_byte) * 8;
  for (int offset = first_byte; offset < end_byte; ++offset) {
    const uint64_t indices = kSpreadBits[b[offset]] | (kSpreadBits[r[offset]] << 1) |
                             (kSpreadBits[g[offset]] << 2) | (kSpreadBits[i[offset]] << 3);
    const uint64_t pairs = indices | (indices >> 4);  // bytes 0, 2, 4, 6: two indices each
    std::memcpy(pixel, &colours.pairs[pairs & 0xFF], 8);
    std::memcpy(pixel + 2, &colours.pairs[(pairs >> 16) & 0xFF], 8);
    std::memcpy(pixel + 4, &colours.pairs[(pairs >> 32) & 0xFF], 8);
    std::memcpy(pixel + 6, &colours.pairs[(pairs >> 48) & 0xFF], 8);
    pixel += 8;
  }
}

void Display::ComposeText(std::span<uint32_t, kPixels> frame, const PixelLayout& layout,
                          int first_row, int end_row) const {
  if (state_.text_on) text_.Compose(frame, layout, first_row, end_row);
}

bool Display::WritePng(const std::string& path) const {
  const std::vector<uint8_t> rgba = ComposeRgba();
  std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
  for (size_t p = 0, q = 0; p < rgba.size(); p += 4, q += 3) {
    rgb[q] = rgba[p];
    rgb[q + 1] = rgba[p + 1];
    rgb[q + 2] = rgba[p + 2];
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  std::string error;
  std::FILE* file = CreateHostFile(path, error);
  if (file == nullptr) return false;
  bool ok = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

}  // namespace kavo
