// The vertical-sync interrupt: the frame clock. Eight frame counters, the module's per-frame call
// and the level meters, once per display frame.
#pragma once

#include <cstdint>

namespace kavo {

void InstallVsyncHandler();
void RemoveVsyncHandler();
uint8_t GetFrameCounter(int n);
void ResetFrameCounter(int n);

// 1 while the meters must not be drawn (the handler's own drawing, or the graphic charger on).
uint8_t& DrawingBusy();

// Waits, letting the machine run, until frame counter n is no longer 0.
void WaitForFrame(int n);

}  // namespace kavo
