// The keyboard BIOS (INT 18h): key buffer, shift state and key-group state.
// (Interface agreed; the device is being built.)
#pragma once

#include <cstdint>

namespace kavo {

class Machine;

class Keyboard {
 public:
  // Shift-state bits as INT 18h function 02h reports them.
  static constexpr uint8_t kShift = 0x01;
  static constexpr uint8_t kCaps = 0x02;
  static constexpr uint8_t kKana = 0x04;
  static constexpr uint8_t kGrph = 0x08;
  static constexpr uint8_t kCtrl = 0x10;

  explicit Keyboard(Machine& machine) : machine_(machine) {}

  // A key press as the BIOS buffers it: scan code high, character code low. False when full.
  bool PushKey(uint16_t) { return false; }
  void SetShiftState(uint8_t) {}
  // Held state of the keys of one key group (INT 18h function 04h), one bit per key.
  void SetKeyGroup(uint8_t, uint8_t) {}

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace kavo
