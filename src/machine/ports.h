// The I/O port bus: every port handler of the machine registered in one table.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace kavo {

class PortBus {
 public:
  using Reader = std::function<uint8_t()>;
  using Writer = std::function<void(uint8_t)>;

  void Map(uint16_t port, Reader read, Writer write) {
    ports_[port] = Handlers{std::move(read), std::move(write)};
  }

  // Unmapped ports read FFh and ignore writes, as an open bus does.
  uint8_t In8(uint16_t port) const {
    auto it = ports_.find(port);
    return it != ports_.end() && it->second.read ? it->second.read() : 0xFF;
  }
  void Out8(uint16_t port, uint8_t value) {
    auto it = ports_.find(port);
    if (it != ports_.end() && it->second.write) it->second.write(value);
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
  std::unordered_map<uint16_t, Handlers> ports_;
};

}  // namespace kavo
