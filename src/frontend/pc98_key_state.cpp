#include "frontend/pc98_key_state.h"

#include "machine/keyboard.h"
#include "machine/pc98_keys.h"

namespace kavo {

std::optional<uint16_t> Pc98KeyState::Press(uint8_t scan) {
  const pc98_keys::Key* key = pc98_keys::FindScan(scan);
  if (key == nullptr) return std::nullopt;
  const bool repeat = held(scan);
  held_[scan >> 3] |= static_cast<uint8_t>(1u << (scan & 7));
  if (!repeat && scan == pc98_key::kCaps) caps_ = !caps_;
  if (!repeat && scan == pc98_key::kKana) kana_ = !kana_;
  if (key->modifier) return std::nullopt;
  return pc98_keys::KeyWord(*key, shift_state());
}

void Pc98KeyState::Release(uint8_t scan) {
  if (scan >= 128) return;
  held_[scan >> 3] &= static_cast<uint8_t>(~(1u << (scan & 7)));
}

void Pc98KeyState::SetLock(uint8_t lock_bit, bool on) {
  if (lock_bit & Keyboard::kCaps) caps_ = on;
  if (lock_bit & Keyboard::kKana) kana_ = on;
}

uint8_t Pc98KeyState::shift_state() const {
  uint8_t state = 0;
  if (held(pc98_key::kShift)) state |= Keyboard::kShift;
  if (caps_) state |= Keyboard::kCaps;
  if (kana_) state |= Keyboard::kKana;
  if (held(pc98_key::kGrph)) state |= Keyboard::kGrph;
  if (held(pc98_key::kCtrl)) state |= Keyboard::kCtrl;
  return state;
}

void Pc98KeyState::SyncTo(Keyboard& keyboard) const {
  keyboard.SetShiftState(shift_state());
  for (int n = 0; n < kGroups; ++n) keyboard.SetKeyGroup(static_cast<uint8_t>(n), held_[n]);
}

}  // namespace kavo
