#include "machine/keyboard.h"

#include "machine/machine.h"

namespace kavo {

bool Keyboard::PushKey(uint16_t key_word) {
  if (state_.count == kBufferSize) return false;
  state_.buffer[(state_.head + state_.count) % kBufferSize] = key_word;
  ++state_.count;
  return true;
}

uint16_t Keyboard::PopKey() {
  const uint16_t key_word = state_.buffer[state_.head];
  state_.head = (state_.head + 1) % kBufferSize;
  --state_.count;
  return key_word;
}

void Keyboard::SetKeyHeld(uint8_t scan, bool held) {
  if (scan >= kGroupCount * 8) return;
  const auto bit = static_cast<uint8_t>(1u << (scan & 7));
  uint8_t& group = state_.groups[scan >> 3];
  group = static_cast<uint8_t>(held ? group | bit : group & ~bit);
}

void Keyboard::Service(Regs& regs) {
  // The BIOS's key routines run with interrupts enabled: what falls due while the program
  // polls or waits for a key (vertical sync, the interval timer) is delivered there.
  const bool interrupts_were_enabled = machine_.interrupts_enabled();
  switch (regs.ah()) {
    case 0x00:  // read key data, waiting for one
      machine_.EnableInterrupts();
      machine_.Poll();
      state_.cancel_wait = false;
      while (state_.count == 0 && !state_.cancel_wait && !machine_.stop_requested()) {
        // The machine sleeps (real time) or moves on (stepped) to its next event, at which
        // a front end or a key script may push a key. With no event ahead none can come.
        if (machine_.NsToNextEvent() == UINT64_MAX) break;
        machine_.Idle();
      }
      state_.cancel_wait = false;
      regs.ax = state_.count > 0 ? PopKey() : 0;
      break;
    case 0x01:  // sense key buffer: a poll point
      machine_.EnableInterrupts();
      machine_.Poll();
      // Nothing waiting: the program has nothing to do until the next clock event, so the
      // machine sleeps (real time) or moves on (stepped) to it instead of letting it spin.
      if (state_.count == 0) machine_.Idle();
      if (state_.count > 0) {
        regs.ax = state_.buffer[state_.head];
        regs.set_bh(1);
      } else {
        regs.set_bh(0);
      }
      break;
    case 0x02:  // sense shift key status
      regs.set_al(state_.shift);
      break;
    case 0x03:  // initialise the keyboard interface: the buffer is emptied
      state_.head = state_.count = 0;
      break;
    case 0x04:  // sense key group status
      regs.set_ah(key_group(regs.al()));
      break;
    case 0x05:  // read key data without waiting
      if (state_.count > 0) {
        regs.ax = PopKey();
        regs.set_bh(1);
      } else {
        regs.set_bh(0);
      }
      break;
    case 0x0C:
      machine_.display().SetTextLayer(true);
      break;
    case 0x0D:
      machine_.display().SetTextLayer(false);
      break;
    case 0x40:
      machine_.display().SetGraphicsLayer(true);
      break;
    case 0x41:
      machine_.display().SetGraphicsLayer(false);
      break;
    default:
      break;
  }
  if (!interrupts_were_enabled) machine_.DisableInterrupts();
}

}  // namespace kavo
