#include "pc98/vsync.h"

#include "machine/port_map.h"
#include "module/call_gate.h"
#include "play/level_meters.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <algorithm>
#include <array>

namespace kavo {
namespace {

constexpr uint8_t kVsyncVector = 0x0A;
constexpr uint8_t kVsyncMaskBit = 0x04;  // master input 2

struct VsyncState {
  std::array<uint8_t, 8> counters;
  uint8_t drawingBusy = 0;
  FarPtr savedVector;
  uint8_t savedMask = 0;
  FarPtr handler;  // the stub of VsyncHandler on this machine
};
VsyncState gVsync;

void ResetVsyncState() {
  gVsync = VsyncState{};
  gVsync.counters.fill(0x80);  // so that the first test of a never-reset counter succeeds
}
RegisterProgramReset reset_vsync{ResetVsyncState};

void VsyncHandler(Regs&) {
  Machine& machine = TheMachine();
  // The previous handler runs first and acknowledges the interrupt controller.
  Regs chained;
  chained.flags = 0x0002;
  const CallOutcome outcome = machine.InvokeHandler(gVsync.savedVector, chained);
  if (!outcome.ok()) {
    if (machine.FirstHandlerFailure(kVsyncVector, outcome.status)) machine.Report(outcome.report);
    // It did not get to acknowledge: without that no retrace would be delivered again.
    machine.ports().Out8(0x00, 0x20);
  }
  machine.EnableInterrupts();
  for (uint8_t& counter : gVsync.counters) ++counter;
  ModFrame();
  if (gVsync.drawingBusy == 0 && (Shared().moduleFlags & kModuleLivePlayData)) {
    gVsync.drawingBusy = 1;
    DrawLevelMeters();
    gVsync.drawingBusy = 0;
  }
  machine.ports().Out8(port_map::kVsyncReset, 0);  // re-arm for the next retrace
}

}  // namespace

void InstallVsyncHandler() {
  Machine& machine = TheMachine();
  machine.DisableInterrupts();
  if (gVsync.handler.IsNull()) gVsync.handler = machine.AddNativeHandler(VsyncHandler);
  gVsync.savedVector = machine.GetVector(kVsyncVector);
  machine.SetVector(kVsyncVector, gVsync.handler);
  machine.ports().Out8(port_map::kVsyncReset, 0);
  const uint8_t mask = machine.ports().In8(port_map::kPicMasterMask);
  gVsync.savedMask = mask;
  machine.ports().Out8(port_map::kPicMasterMask, static_cast<uint8_t>(mask & ~kVsyncMaskBit));
  machine.EnableInterrupts();
  gVsync.drawingBusy = 0;
}

void RemoveVsyncHandler() {
  Machine& machine = TheMachine();
  machine.DisableInterrupts();
  const uint8_t mask = machine.ports().In8(port_map::kPicMasterMask);
  machine.ports().Out8(
      0x02, static_cast<uint8_t>((mask & ~kVsyncMaskBit) | (gVsync.savedMask & kVsyncMaskBit)));
  machine.SetVector(kVsyncVector, gVsync.savedVector);
  machine.EnableInterrupts();
}

uint8_t GetFrameCounter(int n) { return gVsync.counters[static_cast<size_t>(n & 7)]; }

void ResetFrameCounter(int n) { gVsync.counters[static_cast<size_t>(n & 7)] = 0; }

uint8_t& DrawingBusy() { return gVsync.drawingBusy; }

void WaitForFrame(int n) {
  Machine& machine = TheMachine();
  while (GetFrameCounter(n) == 0) machine.Idle();
}

}  // namespace kavo
