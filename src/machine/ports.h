// The I/O port bus: every port handler of the machine registered in one table.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kavo {

class PortBus {
 public:
  using Reader = std::function<uint8_t()>;
  using Writer = std::function<void(uint8_t)>;

  void Map(uint16_t port, Reader read, Writer write) {
    uint16_t& slot = slots_[port];
    if (slot == 0) {
      handlers_.emplace_back();
      slot = static_cast<uint16_t>(handlers_.size());
    }
    handlers_[slot - 1] = Handlers{std::move(read), std::move(write)};
  }

  // Unmapped ports read FFh and ignore writes, as an open bus does.
  uint8_t In8(uint16_t port) const {
    const uint16_t slot = slots_[port];
    return slot != 0 && handlers_[slot - 1].read ? handlers_[slot - 1].read() : 0xFF;
  }
  void Out8(uint16_t port, uint8_t value) {
    const uint16_t slot = slots_[port];
    if (slot != 0 && handlers_[slot - 1].write) handlers_[slot - 1].write(value);
  }
  // Word access is two byte accesses at port and port + 1... except on the PC-98, where
  // byte ports sit on even or odd addresses two apart; word I/O is not used by KAVO.
  uint16_t In16(uint16_t port) const {
    return static_cast<uint16_t>(In8(port) | (In8(static_cast<uint16_t>(port + 1)) << 8));
  }
  void Out16(uint16_t port, uint16_t value) {
    Out8(port, static_cast<uint8_t>(value));
    Out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }

 private:
  struct Handlers {
    Reader read;
    Writer write;
  };
  // Each port's handlers: slot k is handlers_[k - 1], 0 none; one look-up per access.
  std::vector<uint16_t> slots_ = std::vector<uint16_t>(0x10000, 0);
  std::vector<Handlers> handlers_;
};

}  // namespace kavo
