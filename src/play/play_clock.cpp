#include "play/play_clock.h"

#include "machine/port_map.h"
#include "module/call_gate.h"
#include "pc98/text.h"
#include "pc98/text_format.h"
#include "shell/program.h"
#include "shell/program_data.h"

namespace kavo {
namespace {

constexpr uint8_t kClockVector = 0x15;  // slave input 5: the bus-mouse interface
constexpr uint8_t kClockMaskBit = 0x20;
constexpr uint8_t kInstalled = 0xDA;

// Panel positions (pixel row × 80 + byte column) and the colour of the live digits (plane I).
constexpr uint16_t kMinutesPos = 0x0CD5;
constexpr uint16_t kColonPos = 0x0CD7;
constexpr uint16_t kSecondsPos = 0x0CD8;
constexpr uint16_t kThirtiethsPos = 0x0CDB;
constexpr uint16_t kLoopPos = 0x0CE3;
constexpr uint16_t kTempoPos = 0x10E6;
constexpr uint8_t kDigitColour = 8;

struct ClockState {
  uint32_t count = 0;
  uint16_t subCount = 0;
  FarPtr savedVector;
  uint8_t savedMask = 0;
  uint8_t installed = 0;
  FarPtr handler;
  uint32_t lastShown = 255;
};
ClockState gClock;
RegisterProgramReset reset_clock{[] { gClock = ClockState{}; }};

void PlayClockTick(Regs&) {
  Machine& machine = TheMachine();
  if (ModTick() != 0) {
    if (++gClock.subCount >= 4) {
      ++gClock.count;
      gClock.subCount = 0;
    }
  }
  PortBus& ports = machine.ports();
  ports.Out8(port_map::kPicSlaveCommand, 0x20);  // non-specific EOI to the slave
  ports.Out8(port_map::kPicSlaveCommand, 0x0B);  // read the slave's in-service register
  if (ports.In8(port_map::kPicSlaveCommand) == 0) ports.Out8(port_map::kPicMasterCommand, 0x20);
}

void DrawNumber(uint16_t position, uint16_t value, uint16_t flags) {
  const FarPtr text = ProgramData(kTimePanelText);
  FormatDecimal(text, value, flags);
  DrawSegmentText(position, text, kDigitColour);
}

}  // namespace

void InstallPlayClock() {
  Machine& machine = TheMachine();
  machine.DisableInterrupts();
  if (gClock.handler.IsNull()) gClock.handler = machine.AddNativeHandler(PlayClockTick);
  gClock.savedVector = machine.GetVector(kClockVector);
  machine.SetVector(kClockVector, gClock.handler);
  machine.ports().Out8(port_map::kMouseTimerMask, 0x00);  // interrupt enabled
  machine.ports().Out8(port_map::kMouseTimerRate, 0x00);  // 120 Hz
  const uint8_t mask = machine.ports().In8(port_map::kPicSlaveMask);
  gClock.savedMask = mask;
  machine.ports().Out8(port_map::kPicSlaveMask, static_cast<uint8_t>(mask & ~kClockMaskBit));
  machine.EnableInterrupts();
  gClock.installed = kInstalled;
}

void RemovePlayClock() {
  if (gClock.installed != kInstalled) return;
  Machine& machine = TheMachine();
  machine.DisableInterrupts();
  machine.ports().Out8(port_map::kMouseTimerMask, 0x10);
  const uint8_t mask = machine.ports().In8(port_map::kPicSlaveMask);
  machine.ports().Out8(
      0x0A, static_cast<uint8_t>((mask & ~kClockMaskBit) | (gClock.savedMask & kClockMaskBit)));
  machine.SetVector(kClockVector, gClock.savedVector);
  machine.EnableInterrupts();
  gClock.installed = 0;
}

// The foreground reads and clears the count with interrupts off, so no tick lands in between.
void ResetPlayClock() {
  Machine& machine = TheMachine();
  const bool enabled = machine.interrupts_enabled();
  machine.DisableInterrupts();
  gClock.count = 0;
  gClock.subCount = 0;
  if (enabled) machine.EnableInterrupts();
}

uint32_t ReadPlayClock() {
  Machine& machine = TheMachine();
  const bool enabled = machine.interrupts_enabled();
  machine.DisableInterrupts();
  const uint32_t count = gClock.count;
  if (enabled) machine.EnableInterrupts();
  return count;
}

uint32_t& TimePanelLastShown() { return gClock.lastShown; }

void DrawPlayTime(uint32_t d) {
  const uint32_t minutes = d / 1800;
  const uint32_t seconds = (d / 30) % 60;
  const uint32_t thirtieths = d % 30;
  DrawNumber(kMinutesPos, static_cast<uint16_t>(minutes > 99 ? 99 : minutes), 0x202);
  DrawGlyph12(kColonPos, seconds % 2 == 0 ? 0xFFEA : 0xFF20, kDigitColour);
  DrawNumber(kSecondsPos, static_cast<uint16_t>(seconds), 0x202);
  DrawNumber(kThirtiethsPos, static_cast<uint16_t>(thirtieths), 0x202);
}

void UpdateTimePanel() {
  const uint16_t tempoLoop = ModGetTempoLoop();
  DrawNumber(kTempoPos, static_cast<uint16_t>(tempoLoop >> 8), 0x203);
  DrawNumber(kLoopPos, static_cast<uint16_t>(tempoLoop & 0xFF), 0x203);
  const uint32_t d = ReadPlayClock();
  if (d == gClock.lastShown) return;
  gClock.lastShown = d;
  DrawPlayTime(d);
}

}  // namespace kavo
