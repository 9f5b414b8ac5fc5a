#include "play/main_screen.h"

#include "pc98/fonts.h"
#include "pc98/graphics_screen.h"
#include "pc98/primitives.h"
#include "pc98/text.h"
#include "pc98/vram.h"
#include "play/detail/vram_access.h"
#include "play/keyboard_display.h"
#include "play/level_meters.h"
#include "shell/app_state.h"

#include <algorithm>

namespace kavo {

const std::array<MainLayoutRow, 16> MainLayoutTable = {{
    {13, 12, 2},
    {13, 12, 2},
    {13, 12, 2},
    {13, 12, 2},
    {13, 12, 2},
    {13, 12, 2},
    {13, 12, 2},
    {13, 12, 2},
    {12, 11, 2},
    {11, 10, 2},
    {10, 9, 2},
    {9, 8, 2},
    {8, 8, 1},
    {8, 7, 1},
    {7, 7, 1},
    {7, 6, 1},
}};

const MainLayoutRow& MainLayoutFor(uint8_t lineCount) {
  return MainLayoutTable[static_cast<size_t>(std::clamp<int>(lineCount, 1, 16) - 1)];
}

uint16_t TrackPitch(uint8_t upper, uint8_t lower, uint8_t edge) {
  return static_cast<uint16_t>((upper + lower + edge + 1) * kVramRowBytes);
}

namespace {

constexpr uint8_t kLogoColour = 9;
constexpr uint8_t kLogoShadowColour = 6;
constexpr uint8_t kStripeColour = 3;
constexpr uint8_t kRuleColour = 13;
constexpr uint8_t kBackgroundColour = 14;
constexpr uint8_t kEdgeColour = 9;

constexpr uint16_t kKeyboardWidthBytes = 28;
// Upper rows of one two-octave group: the white keys' upper bytes ORed together.
constexpr uint8_t kGroupUpperPattern[7] = {0xC4, 0x6C, 0x44, 0x6C, 0x46, 0xC4, 0x46};
constexpr uint8_t kWhiteKeyRow = 0xEE;
constexpr uint16_t kSeparatorBase = 6320;  // row 79, column 0
constexpr uint16_t kSeparatorBytes = 51;
constexpr uint16_t kChannelLabelBase = 3864;  // row 48, column 24

void Poke(uint16_t offset, uint8_t value) { detail::PokeVram(kPlaneBSeg, offset, value); }

void DrawLogo(uint16_t offset) {
  for (int r = 0; r < kLogoRows; ++r) {
    for (int c = 0; c < kLogoWidthBytes; ++c) {
      Poke(static_cast<uint16_t>(offset + r * kVramRowBytes + c),
           LogoBitmap[r * kLogoWidthBytes + c]);
    }
  }
}

// A text of the module image, drawn with colour 1 (in the charger's tile colour).
void DrawModuleText(uint16_t position, uint16_t offset) {
  DrawText8(position, MakeFar(App().moduleImage.seg, offset), 1);
}

}  // namespace

void DrawKeyboardFrame(uint8_t lineCount, uint16_t upperLower, uint8_t edge) {
  const auto upper = static_cast<uint8_t>(upperLower >> 8);
  const auto lower = static_cast<uint8_t>(upperLower);
  const uint16_t pitch = TrackPitch(upper, lower, edge);
  const int lines = std::min<int>(lineCount, 16);

  SetGrcg(kLogoColour, kGrcgReadModifyWrite);
  DrawLogo(VramPosition(2, 0));
  SetGrcg(kLogoShadowColour, kGrcgReadModifyWrite);
  DrawLogo(VramPosition(0, 0));

  // The knobs are written into planes R and B directly; through the charger they would take
  // the tile colour in every plane.
  SetGrcg(0, kGrcgOff);
  DrawInitialKnobs();

  SetGrcg(kStripeColour, kGrcgReadModifyWrite);
  for (int row = 0; row <= 30; row += 2) {
    for (int i = 0; i < kMeterColumns; ++i) {
      const uint16_t at = VramPosition(row, 24 + 2 * i);
      Poke(at, 0x7F);
      Poke(static_cast<uint16_t>(at + 1), 0xFE);
    }
  }

  SetGrcg(kRuleColour, kGrcgReadModifyWrite);
  for (int c = 0; c < kVramRowBytes; ++c) {
    Poke(VramPosition(78, c), 0xFF);
    Poke(VramPosition(337, c), 0xFF);
  }

  SetGrcg(kBackgroundColour, kGrcgReadModifyWrite);
  for (int row = 340; row < 400; ++row) {
    for (int c = 0; c < kVramRowBytes; ++c) Poke(VramPosition(row, c), row % 2 ? 0xAA : 0x55);
  }
  for (int k = 1; k <= lines; ++k) {
    const auto at = static_cast<uint16_t>(kSeparatorBase + k * pitch);
    for (int c = 0; c < kSeparatorBytes; ++c) Poke(static_cast<uint16_t>(at + c), 0xAA);
  }

  for (int k = 0; k < lines; ++k) {
    auto at = static_cast<uint16_t>(kKeyboardBase + k * pitch);
    auto row = [&at](auto byteAt) {
      for (int c = 0; c < kKeyboardWidthBytes; ++c) Poke(static_cast<uint16_t>(at + c), byteAt(c));
      at = static_cast<uint16_t>(at + kVramRowBytes);
    };
    SetGrcg(kKeyAtRest, kGrcgReadModifyWrite);
    for (int r = 0; r < upper; ++r) row([](int c) { return kGroupUpperPattern[c % 7]; });
    for (int r = 0; r < lower; ++r) row([](int) { return kWhiteKeyRow; });
    SetGrcg(kEdgeColour, kGrcgReadModifyWrite);
    for (int r = 0; r < edge; ++r) row([](int) { return kWhiteKeyRow; });
  }
}

void DrawMeterLabels() {
  const ModuleShared& shared = Shared();
  const int labels =
      std::min<int>(shared.meterChannelCount - shared.meterFirstChannel, kMeterColumns);
  for (int i = 0; i < labels; ++i) {
    DrawChannelLabel(static_cast<uint16_t>(kChannelLabelBase + 2 * i),
                     static_cast<uint8_t>(shared.meterFirstChannel + i));
  }
}

void DrawMainScreen() {
  AppState& app = App();
  const ModuleShared& shared = Shared();

  InitGraphicsScreen();
  GraphicsOff();
  SetGraphicsPages(0, 0);
  ClearGraphics(0);

  const MainLayoutRow& layout = MainLayoutFor(shared.lineCount);
  app.keyUpperRows = layout.upperRows;
  app.keyLowerRows = layout.lowerRows;
  app.keyEdgeRows = layout.edgeRows;

  SetPaletteBrightness(1);  // dark while drawn; the play screen fades it in
  DrawKeyboardFrame(shared.lineCount,
                    static_cast<uint16_t>(app.keyUpperRows * 256 + app.keyLowerRows),
                    app.keyEdgeRows);

  SetGrcg(13, kGrcgReadModifyWrite);
  DrawText8(13, "Ver.0.15a", 1);
  DrawText8(5578, "8 OCTAVE KEYBOARD", 1);
  DrawModuleText(5523, shared.homeKeyTextOffset);
  DrawText8(3680, "TIME:         LOOP:", 1);
  DrawText8(4720, "TEMPO:", 1);

  SetGrcg(15, kGrcgReadModifyWrite);
  DrawModuleText(1760, shared.screenText1Offset);
  DrawModuleText(2560, shared.screenText2Offset);

  // The dim templates under the live digits of the time panel.
  SetGrcg(3, kGrcgReadModifyWrite);
  DrawSegmentText(3285, "88:88:88", 1);
  DrawSegmentText(3299, "888", 1);
  DrawSegmentText(4326, "888", 1);
  SetGrcg(15, kGrcgOff);

  SetKeyboardGeometry(app.keyUpperRows, app.keyLowerRows, app.keyEdgeRows,
                      TrackPitch(app.keyUpperRows, app.keyLowerRows, app.keyEdgeRows));

  SetChannelLabelTable(shared.channelLabelOffset, app.moduleImage.seg);
  DrawMeterLabels();
  if (shared.trackCount > shared.lineCount) DrawTrackScrollArrows(2);
  GraphicsOn();
}

}  // namespace kavo
