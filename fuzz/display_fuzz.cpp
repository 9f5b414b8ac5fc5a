// libFuzzer target for the drawing of what a module gives: the input plays the module. It
// sets the shared record's play-display fields and the texts and channel labels in its image,
// then answers the per-frame entries (display programs, note lists, tempo and loop, meter
// records) while the play display is drawn for a few frames.
#include "fuzz/fuzz_program.h"
#include "module/call_gate.h"
#include "play/keyboard_display.h"
#include "play/level_meters.h"
#include "play/main_screen.h"
#include "play/play_clock.h"
#include "play/status_lines.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr uint8_t kTrapVector = 0xE7;
constexpr uint16_t kEntryOffset = 6;
constexpr uint16_t kImageDataOffset = 0x100;
constexpr size_t kImageDataBytes = 0x2000;

template <size_t N>
void Fill(FuzzedDataProvider& input, std::array<uint8_t, N>& record) {
  const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(N);
  std::copy(bytes.begin(), bytes.end(), record.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavo;
  FuzzedDataProvider input(data, size);
  fuzz::FuzzProgram program;
  Machine& machine = program.machine;
  Memory& memory = machine.memory();
  AppState& app = App();
  const uint16_t seg = app.moduleImage.seg;
  // The module's entry: INT E7h; RETF, answered here.
  memory.CopyIn(MakeFar(seg, kEntryOffset), std::vector<uint8_t>{0xCD, kTrapVector, 0xCB});
  machine.SetService(kTrapVector, [&input](Regs& regs) {
    AppState& app = App();
    switch (regs.al()) {
      case 0x80:
        app.displayProgram.fill(0);
        Fill(input, app.displayProgram);
        break;
      case 0x82:
        app.noteListA.fill(0xFF);
        app.noteListB.fill(0xFF);
        Fill(input, app.noteListA);
        Fill(input, app.noteListB);
        break;
      case 0x83:
      case 0x84:
        regs.ax = input.ConsumeIntegral<uint16_t>();
        break;
      default:
        break;
    }
  });

  ModuleShared& shared = Shared();
  shared.moduleFlags = input.ConsumeIntegral<uint8_t>() | 0x02;  // live play data
  shared.meterChannelCount = input.ConsumeIntegral<uint8_t>();
  shared.trackCount = input.ConsumeIntegral<uint8_t>();
  shared.lineCount = input.ConsumeIntegral<uint8_t>();
  shared.meterFirstChannel = input.ConsumeIntegral<uint8_t>();
  shared.homeKeyTextOffset = input.ConsumeIntegral<uint16_t>();
  shared.screenText1Offset = input.ConsumeIntegral<uint16_t>();
  shared.screenText2Offset = input.ConsumeIntegral<uint16_t>();
  shared.channelLabelOffset = input.ConsumeIntegral<uint16_t>();
  shared.displayProgramPtr = AppField(&AppState::displayProgram);
  shared.meterDataPtr = AppField(&AppState::meterData);
  shared.noteListAPtr = AppField(&AppState::noteListA);
  shared.noteListBPtr = AppField(&AppState::noteListB);
  app.trackScroll = input.ConsumeIntegral<uint8_t>();
  const std::vector<uint8_t> image = input.ConsumeBytes<uint8_t>(kImageDataBytes);
  memory.CopyIn(MakeFar(seg, kImageDataOffset), image);

  DrawMainScreen();
  for (int frame = 0; frame < 4 && input.remaining_bytes() > 0; ++frame) {
    RefreshPlayDisplay();
    UpdateKeyboard();
    Fill(input, app.meterData);
    DrawLevelMeters();
    UpdateTimePanel();
    machine.RunFor(Machine::kVsyncPeriodNs);
  }
  return 0;
}
