// The two cascaded interrupt controllers: master lines 0-7 (vectors 08h-0Fh), slave lines 0-7
// (vectors 10h-17h) cascaded on master line 7. Ports: master 00h (command) and 02h (mask),
// slave 08h and 0Ah.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/ports.h"

namespace kavo {

class Pic {
 public:
  static constexpr uint8_t kMasterBase = 0x08;
  static constexpr uint8_t kSlaveBase = 0x10;
  static constexpr int kCascadeLine = 7;

  void Reset() { state_ = {}; }
  void MapPorts(PortBus& bus);

  // Line 0-7 master, 8-15 slave (8 + slave input).
  void Raise(int line);
  // The vector of the request the CPU would take now, if any.
  std::optional<uint8_t> Pending() const;
  // Marks the pending request as taken (in service) and returns its vector.
  std::optional<uint8_t> Acknowledge();

  uint8_t master_mask() const { return state_.chip[0].imr; }
  uint8_t slave_mask() const { return state_.chip[1].imr; }
  uint8_t in_service(int chip) const { return state_.chip[chip].isr; }
  uint8_t requests(int chip) const { return state_.chip[chip].irr; }

 private:
  struct Chip {
    uint8_t irr = 0;
    uint8_t isr = 0;
    uint8_t imr = 0xFF;
    bool read_isr = false;  // OCW3 selects ISR for the next command-port read
  };
  struct State {
    // As the BIOS leaves them: every input masked but the master's cascade input from the slave.
    Chip chip[2] = {Chip{.imr = 0x7F}, Chip{}};
  };
  // Highest-priority unmasked request not blocked by a line in service; -1 if none.
  static int Candidate(const Chip& c, uint8_t extra_request);
  void Command(int chip, uint8_t value);

  State state_;
};

}  // namespace kavo
