// The PC-98 keyboard as a front end drives it: keys by scan code and name, the key words the
// BIOS buffers for them (scan code high, character code low), the shift state and the key-group
// held state. The window and the key script both press keys through this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavo {

class Keyboard;

namespace pc98_key {
constexpr uint8_t kEsc = 0x00;
constexpr uint8_t kBs = 0x0E;
constexpr uint8_t kTab = 0x0F;
constexpr uint8_t kReturn = 0x1C;
constexpr uint8_t kSpace = 0x34;
constexpr uint8_t kXfer = 0x35;
constexpr uint8_t kRollUp = 0x36;
constexpr uint8_t kRollDown = 0x37;
constexpr uint8_t kIns = 0x38;
constexpr uint8_t kDel = 0x39;
constexpr uint8_t kUp = 0x3A;
constexpr uint8_t kLeft = 0x3B;
constexpr uint8_t kRight = 0x3C;
constexpr uint8_t kDown = 0x3D;
constexpr uint8_t kHomeClr = 0x3E;
constexpr uint8_t kHelp = 0x3F;
constexpr uint8_t kNfer = 0x51;
constexpr uint8_t kStop = 0x60;
constexpr uint8_t kCopy = 0x61;
constexpr uint8_t kF1 = 0x62;  // f1-f10: 62h-6Bh
constexpr uint8_t kShift = 0x70;
constexpr uint8_t kCaps = 0x71;
constexpr uint8_t kKana = 0x72;
constexpr uint8_t kGrph = 0x73;
constexpr uint8_t kCtrl = 0x74;
}  // namespace pc98_key

// The scan code of a key name ("ESC", "F1", "A", "KP5", "ROLLUP"; case-insensitive).
std::optional<uint8_t> Pc98KeyByName(std::string_view name);
// The canonical name of a scan code, empty for a code with no key.
std::string Pc98KeyName(uint8_t scan);

class Pc98KeyState {
 public:
  // Shift-state bits as INT 18h function 02h reports them.
  static constexpr uint8_t kShiftBit = 0x01;
  static constexpr uint8_t kCapsBit = 0x02;
  static constexpr uint8_t kKanaBit = 0x04;
  static constexpr uint8_t kGrphBit = 0x08;
  static constexpr uint8_t kCtrlBit = 0x10;
  static constexpr int kGroups = 16;  // group n holds scan codes 8n to 8n+7, bit = scan & 7

  // A key goes down (or repeats while held): the key word it buffers under the present shift
  // state, or nothing for SHIFT, CTRL, GRPH and the locks. CAPS and KANA are locking keys: each
  // press toggles the lock.
  std::optional<uint16_t> Press(uint8_t scan);
  void Release(uint8_t scan);
  void SetLock(uint8_t lock_bit, bool on);
  // Lets every key go, keeping the locks (the window lost the keyboard focus).
  void ReleaseAll();

  uint8_t shift_state() const;
  uint8_t group(int n) const;
  bool held(uint8_t scan) const { return scan < 128 && (held_[scan >> 3] >> (scan & 7)) & 1; }

  // The key word of a key under a shift state, as the BIOS gives it.
  static uint16_t KeyWord(uint8_t scan, uint8_t shift_state);

  // Brings the keyboard BIOS's shift and group state up to date (buffering is separate).
  void SyncTo(Keyboard& keyboard) const;

 private:
  std::array<uint8_t, kGroups> held_{};
  bool caps_ = false;
  bool kana_ = false;
};

}  // namespace kavo
