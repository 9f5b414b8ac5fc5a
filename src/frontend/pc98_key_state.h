// The PC-98 keyboard as a front end drives it: which keys are held, the CAPS and KANA locks,
// and the key words that presses buffer. The window and the key script both press keys through
// this; the key table itself is machine/pc98_keys.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kavo {

class Keyboard;

namespace pc98_key {
constexpr uint8_t kShift = 0x70;
constexpr uint8_t kCaps = 0x71;
constexpr uint8_t kKana = 0x72;
constexpr uint8_t kGrph = 0x73;
constexpr uint8_t kCtrl = 0x74;
}  // namespace pc98_key

class Pc98KeyState {
 public:
  static constexpr int kGroups = 16;  // group n holds scan codes 8n to 8n+7, bit = scan & 7

  // A key goes down (or repeats while held): the key word it buffers under the present shift
  // state, or nothing for SHIFT, CTRL, GRPH, the locks and unknown codes. CAPS and KANA are
  // locking keys: a press (not a repeat) toggles the lock.
  std::optional<uint16_t> Press(uint8_t scan);
  void Release(uint8_t scan);
  // lock_bit: Keyboard::kCaps or Keyboard::kKana.
  void SetLock(uint8_t lock_bit, bool on);
  // Lets every key go, keeping the locks (the window lost the keyboard focus).
  void ReleaseAll() { held_ = {}; }

  // SHIFT, CAPS, KANA, GRPH, CTRL as INT 18h function 02h reports them.
  uint8_t shift_state() const;
  uint8_t group(int n) const { return held_[n]; }
  bool held(uint8_t scan) const { return scan < 128 && (held_[scan >> 3] >> (scan & 7)) & 1; }

  // Brings the keyboard BIOS's shift and group state up to date (buffering is separate).
  void SyncTo(Keyboard& keyboard) const;

 private:
  std::array<uint8_t, kGroups> held_{};
  bool caps_ = false;
  bool kana_ = false;
};

}  // namespace kavo
