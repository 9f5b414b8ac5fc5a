#include "machine/interval_timer.h"

#include "machine/port_map.h"

namespace kavo {
namespace {

constexpr uint8_t kInterruptMasked = 0x10;  // port C bit 4

}  // namespace

void IntervalTimer::MapPorts(PortBus& bus) {
  bus.Map(
      port_map::kMouseTimerMask,
      [this] { return static_cast<uint8_t>(state_.enabled ? 0x00 : kInterruptMasked); },
      [this](uint8_t v) { state_.enabled = !(v & kInterruptMasked); });
  bus.Map(
      port_map::kMouseTimerRate, [this] { return state_.rate; },
      [this](uint8_t v) { state_.rate = v & 3; });
}

bool IntervalTimer::Tick() {
  if (!state_.enabled) return false;
  if (++state_.phase < (1u << state_.rate)) return false;
  state_.phase = 0;
  return true;
}

}  // namespace kavo
