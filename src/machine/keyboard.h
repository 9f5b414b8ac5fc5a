// The keyboard BIOS (INT 18h): key buffer, shift state and key-group state, and the text and
// graphics layer switches that the same interrupt carries.
//
// Key groups follow the keyboard matrix: group = scan code >> 3, bit = scan code & 7. The
// groups of the keys KAVO reads:
//   group 0 (00h-07h)  ESC 0, 1-7 bits 1-7
//   group 1 (08h-0Fh)  8 0, 9 1, 0 2, - 3, ^ 4, ¥ 5, BS 6, TAB 7
//   group 2 (10h-17h)  Q W E R T Y U I
//   group 3 (18h-1Fh)  O 0, P 1, @ 2, [ 3, RETURN 4, A 5, S 6, D 7
//   group 4 (20h-27h)  F G H J K L ; :
//   group 5 (28h-2Fh)  ] 0, Z X C V B N M
//   group 6 (30h-37h)  , 0, . 1, / 2, _ 3, SPACE 4, XFER 5, ROLL UP 6, ROLL DOWN 7
//   group 7 (38h-3Fh)  INS 0, DEL 1, up 2, left 3, right 4, down 5, HOME/CLR 6, HELP 7
//   groups 8-0Ah       keypad (40h-50h), NFER 51h bit 1 of group 0Ah, vf1-vf5 52h-56h
//   group 0Ch (60h-67h) STOP 0, COPY 1, f1-f6 bits 2-7
//   group 0Dh (68h-6Fh) f7-f10 bits 0-3
//   group 0Eh (70h-77h) SHIFT 0, CAPS 1, KANA 2, GRPH 3, CTRL 4
// The held state and the shift state (function 02h) are set separately by the front end:
// CAPS and KANA are locks there, held keys here.
#pragma once

#include "machine/regs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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

  static constexpr size_t kBufferSize = 16;
  static constexpr size_t kGroupCount = 16;

  explicit Keyboard(Machine& machine) : machine_(machine) {}
  void Reset() { state_ = {}; }

  // A key press as the BIOS buffers it: scan code high, character code low. False when full
  // (the key is lost, as with a full BIOS buffer).
  bool PushKey(uint16_t key_word);
  void SetShiftState(uint8_t bits) { state_.shift = bits; }
  uint8_t shift_state() const { return state_.shift; }
  // Held state of the keys of one key group (INT 18h function 04h), one bit per key.
  void SetKeyGroup(uint8_t group, uint8_t bits) {
    if (group < kGroupCount) state_.groups[group] = bits;
  }
  uint8_t key_group(uint8_t group) const { return group < kGroupCount ? state_.groups[group] : 0; }
  // One key held or released, by scan code (0 to 7Fh).
  void SetKeyHeld(uint8_t scan, bool held);
  size_t buffered() const { return state_.count; }

  // A waiting read (function 00h) gives up and returns the key word 0: for a front end that
  // is shutting the machine down while the program waits for a key.
  void CancelWait() { state_.cancel_wait = true; }

  // INT 18h.
  void Service(Regs& regs);

  // What the user presses for each PC-98 key on the host's keyboard ("PgDn", "Henkan/RAlt"),
  // by scan code: the front end's key map, for the program's key summary. Empty: unknown.
  using HostKeyNames = std::array<std::string, 128>;
  void SetHostKeyNames(HostKeyNames names) { host_key_names_ = std::move(names); }
  const std::string& HostKeyName(uint8_t scan) const { return host_key_names_[scan & 0x7F]; }

 private:
  struct State {
    std::array<uint16_t, kBufferSize> buffer{};
    size_t head = 0;
    size_t count = 0;
    uint8_t shift = 0;
    std::array<uint8_t, kGroupCount> groups{};
    bool cancel_wait = false;
  };
  uint16_t PopKey();

  Machine& machine_;
  State state_;
  HostKeyNames host_key_names_;
};

}  // namespace kavo
