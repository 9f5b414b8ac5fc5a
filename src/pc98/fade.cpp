#include "pc98/fade.h"

#include "pc98/graphics_screen.h"
#include "pc98/vsync.h"
#include "play/status_lines.h"
#include "shell/app_state.h"

#include <cstdint>

namespace kavo {
namespace {

void Step(uint8_t percent) {
  ResetFrameCounter(0);
  RefreshPlayDisplay();
  WaitForFrame(0);
  SetPaletteBrightness(percent);
}

}  // namespace

void FadeIn() {
  uint8_t b = 0;
  while (App().brightness > b) {
    Step(b);
    b = static_cast<uint8_t>(b + 5);
  }
  SetPaletteBrightness(App().brightness);
}

void FadeOut() {
  // Computed in 8 bits: a brightness of 5 gives 0 and no step at all.
  uint8_t b = static_cast<uint8_t>(App().brightness - 5);
  while (b >= 1 && b <= 100) {
    Step(b);
    b = static_cast<uint8_t>(b - 5);
  }
}

}  // namespace kavo
