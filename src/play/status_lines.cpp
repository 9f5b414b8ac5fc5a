#include "play/status_lines.h"

#include "module/call_gate.h"
#include "pc98/primitives.h"
#include "pc98/text.h"
#include "pc98/text_format.h"
#include "pc98/vsync.h"
#include "play/keyboard_display.h"
#include "play/main_screen.h"
#include "play/play_clock.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <algorithm>
#include <cstddef>

namespace kavo {

const std::array<StatusLineLayoutEntry, 16> StatusLineLayout = {{
    {0x1A40, 28},
    {0x1A40, 28},
    {0x1A40, 28},
    {0x1A40, 28},
    {0x1A40, 28},
    {0x1A40, 28},
    {0x1A40, 28},
    {0x1A40, 28},
    {0x1A40, 26},
    {0x1A40, 24},
    {0x19F0, 22},
    {0x19F0, 20},
    {0x19A0, 18},
    {0x19A0, 17},
    {0x1900, 16},
    {0x1900, 15},
}};

namespace {

constexpr uint8_t kPacingCounter = 1;
constexpr uint16_t kTextOffset = 83;  // one pixel row down, three byte columns right
constexpr ColourByte kStatusColour = 1;
constexpr int kMaxLines = 16;
// The text never reaches the line buffer's last byte, which is left for the NUL.
constexpr int kLineLimit = 255;
constexpr uint8_t kBlank = ' ';

FarPtr LineBufPtr() { return AppField(&AppState::lineBuf); }

// Appends the elements of a display program to the line buffer, each only if all of its text
// fits; the first that does not ends the line.
class LineBuilder {
 public:
  explicit LineBuilder(AppState& app) : app_(app) {}

  bool Room(int n) const { return out_ + n <= kLineLimit; }
  FarPtr At() const { return LineBufPtr() + static_cast<uint16_t>(out_); }
  void Put(uint8_t c) { app_.lineBuf[static_cast<size_t>(out_++)] = c; }
  // Text written at At() by a formatting routine, n bytes and its NUL.
  void Advance(int n) { out_ += n; }
  void End() { app_.lineBuf[static_cast<size_t>(out_)] = 0; }

 private:
  AppState& app_;
  int out_ = 0;
};

}  // namespace

void SetStatusLineLayout(uint8_t lineCount) {
  AppState& app = App();
  const StatusLineLayoutEntry& entry =
      StatusLineLayout[static_cast<size_t>(std::clamp<int>(lineCount, 1, 16) - 1)];
  for (int i = 0; i < kMaxLines; ++i) {
    app.linePos[static_cast<size_t>(i)] =
        static_cast<uint16_t>(entry.firstLine + i * entry.spacingRows * kVramRowBytes);
  }
}

bool InterpretDisplayProgram() {
  AppState& app = App();
  const auto& program = app.displayProgram;
  const size_t size = program.size();
  LineBuilder line(app);
  bool pad = false;
  size_t p = 0;
  auto word_at = [&program](size_t at) {
    return static_cast<uint16_t>(program[at] | (program[at + 1] << 8));
  };

  // A program without its end mark ends with the buffer, and so does an element cut off by it.
  while (p < size) {
    const uint8_t b = program[p];
    if (p + 1 < size && word_at(p) == kDisplayProgramEnd) break;
    if (b == kDisplayProgramPad) {
      pad = true;
      p += 1;
    } else if (b >= 0xC0) {
      if (!line.Room(1)) break;
      line.Put(kBlank);
      p += 1;
    } else if (b >= 0x60 && b <= 0x7F) {
      const size_t n = b & 0x1F;
      if (p + 1 + n > size || !line.Room(static_cast<int>(n))) break;
      for (size_t k = 0; k < n; ++k) line.Put(program[p + 1 + k]);
      p += 1 + n;
    } else if (b >= 0x80 && b <= 0x9F) {
      if (p + 2 > size || !line.Room(4)) break;
      const uint8_t note = program[p + 1];
      if (note == kNoNote) {
        for (int k = 0; k < 3; ++k) line.Put(kBlank);
      } else {
        // A pitch class of 12-15 is outside the 12 names; it shows as blanks.
        const size_t pitch = note & 0x0F;
        if (pitch < app.noteNames.size()) {
          const Memory& memory = TheMachine().memory();
          line.Put(memory.Read8(app.noteNames[pitch]));
          line.Put(memory.Read8(app.noteNames[pitch] + 1));
        } else {
          line.Put(kBlank);
          line.Put(kBlank);
        }
        const int octave = note >> 4;
        line.Put(static_cast<uint8_t>(octave <= 8 ? '1' + octave : '0'));
      }
      line.Put(kBlank);
      p += 2;
    } else {
      // Numbers: 3 bytes, a 16-bit little-endian value after the code.
      if (p + 3 > size) break;
      const uint16_t value = word_at(p + 1);
      const int w = b & 0x1F;
      int n = 0;
      if (b < 0x20) {
        n = b + 1;  // the sign column and w digits
        if (!line.Room(n + 1)) break;
        FormatDecimal(line.At(), value, static_cast<uint16_t>(b + kFormatSign));
      } else if (b < 0x40) {
        n = w;
        if (!line.Room(n + 1)) break;
        FormatDecimal(line.At(), value, static_cast<uint16_t>(w));
      } else if (b < 0x60) {
        if (!line.Room(w + 2)) break;
        line.Put('@');
        n = w;
        FormatDecimal(line.At(), value, static_cast<uint16_t>(w + kFormatZeroPadding));
      } else {
        n = w;  // 0xA0-0xBF
        if (!line.Room(n + 1)) break;
        FormatHex(line.At(), value, static_cast<uint16_t>(w));
      }
      line.Advance(n);
      line.Put(kBlank);
      p += 3;
    }
  }
  line.End();
  return pad;
}

void DrawStatusText(uint16_t offset, FarPtr text, ColourByte colour) {
  // Most lines are the same from one frame to the next: a line already shown is not drawn again.
  DrawGlyphs12(offset, text, colour);
}

void RefreshPlayDisplay() {
  const uint8_t frames = GetFrameCounter(kPacingCounter);
  if (frames != 0) UpdateTimePanel();
  if (!(Shared().moduleFlags & kModuleLivePlayData)) return;
  if (frames != 0) UpdateKeyboard();
  if (GetFrameCounter(kPacingCounter) == 0) return;
  ResetFrameCounter(kPacingCounter);

  // The module put other labels in its table (a song of another kind): the status lines take
  // them as they draw, the meters' row is drawn again.
  if (Shared().labelsChanged) {
    Shared().labelsChanged = 0;
    DrawMeterLabels();
  }
  AppState& app = App();
  const int lines = std::min<int>(Shared().lineCount, kMaxLines);
  for (int i = 0; i < lines; ++i) {
    const auto track = static_cast<uint8_t>(app.trackScroll + i);
    ModGetTrackDisplay(track);
    const bool pad = InterpretDisplayProgram();
    const uint16_t position = app.linePos[static_cast<size_t>(i)];
    DrawChannelLabel(position, track);
    if (pad) PadWithSpaces(LineBufPtr(), kPaddedLineColumns);
    DrawStatusText(static_cast<uint16_t>(position + kTextOffset), LineBufPtr(), kStatusColour);
  }
}

}  // namespace kavo
