#include "machine/pic.h"

#include "machine/port_map.h"

namespace kavo {

void Pic::MapPorts(PortBus& bus) {
  const uint16_t command[2] = {port_map::kPicMasterCommand, port_map::kPicSlaveCommand};
  const uint16_t mask[2] = {port_map::kPicMasterMask, port_map::kPicSlaveMask};
  for (int i = 0; i < 2; ++i) {
    bus.Map(
        command[i],
        [this, i] {
          const Chip& c = state_.chip[i];
          return c.read_isr ? c.isr : c.irr;
        },
        [this, i](uint8_t v) { Command(i, v); });
    bus.Map(
        mask[i], [this, i] { return state_.chip[i].imr; },
        [this, i](uint8_t v) { state_.chip[i].imr = v; });
  }
}

void Pic::Command(int chip, uint8_t value) {
  Chip& c = state_.chip[chip];
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) c.read_isr = value & 0x01;
    return;
  }
  if ((value & 0x18) == 0x00) {  // OCW2
    const uint8_t op = value & 0xE0;
    if (op == 0x20) {  // non-specific EOI: the highest-priority line in service
      for (int line = 0; line < 8; ++line) {
        if (c.isr & (1u << line)) {
          c.isr = static_cast<uint8_t>(c.isr & ~(1u << line));
          break;
        }
      }
    } else if (op == 0x60) {  // specific EOI
      c.isr = static_cast<uint8_t>(c.isr & ~(1u << (value & 7)));
    }
  }
  // ICW sequences are accepted and ignored: the machine comes up initialised.
}

void Pic::Raise(int line) {
  if (line < 8) {
    state_.chip[0].irr |= static_cast<uint8_t>(1u << line);
  } else {
    state_.chip[1].irr |= static_cast<uint8_t>(1u << (line - 8));
  }
}

int Pic::Candidate(const Chip& c, uint8_t extra_request) {
  const uint8_t requests = static_cast<uint8_t>((c.irr | extra_request) & ~c.imr);
  for (int line = 0; line < 8; ++line) {
    if (c.isr & (1u << line)) return -1;  // a line of higher or equal priority is in service
    if (requests & (1u << line)) return line;
  }
  return -1;
}

std::optional<uint8_t> Pic::Pending() const {
  // Asked between every two slices of module code: mostly nothing is requested.
  if ((state_.chip[0].irr | state_.chip[1].irr) == 0) return std::nullopt;
  const int slave = Candidate(state_.chip[1], 0);
  const uint8_t cascade = slave >= 0 ? static_cast<uint8_t>(1u << kCascadeLine) : 0;
  const int master = Candidate(state_.chip[0], cascade);
  if (master < 0) return std::nullopt;
  if (master == kCascadeLine && slave >= 0) return static_cast<uint8_t>(kSlaveBase + slave);
  if (master == kCascadeLine && !(state_.chip[0].irr & (1u << kCascadeLine))) return std::nullopt;
  return static_cast<uint8_t>(kMasterBase + master);
}

std::optional<uint8_t> Pic::Acknowledge() {
  const auto vector = Pending();
  if (!vector) return std::nullopt;
  if (*vector >= kSlaveBase) {
    const int line = *vector - kSlaveBase;
    state_.chip[1].irr = static_cast<uint8_t>(state_.chip[1].irr & ~(1u << line));
    state_.chip[1].isr |= static_cast<uint8_t>(1u << line);
    state_.chip[0].isr |= static_cast<uint8_t>(1u << kCascadeLine);
  } else {
    const int line = *vector - kMasterBase;
    state_.chip[0].irr = static_cast<uint8_t>(state_.chip[0].irr & ~(1u << line));
    state_.chip[0].isr |= static_cast<uint8_t>(1u << line);
  }
  return vector;
}

}  // namespace kavo
