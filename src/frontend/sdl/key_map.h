// The PC keyboard as a PC-98 keyboard: SDL scancodes (positions, so US and Japanese layouts
// both work) to PC-98 scan codes, and the key events of the window turned into what the
// keyboard BIOS sees.
#pragma once

#include "frontend/pc98_key_state.h"
#include "machine/keyboard.h"

#include <SDL.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavo {

class KeyMap {
 public:
  static constexpr uint8_t kUnmapped = 0xFF;

  // The default map (see the README's table).
  static KeyMap Defaults();
  // Remaps keys: SDL scancode name ("Right Alt", "F11") -> PC-98 key name ("XFER") or "NONE".
  // Returns an error naming the first bad entry, or empty.
  std::string Apply(const std::map<std::string, std::string>& remaps);

  std::optional<uint8_t> Lookup(SDL_Scancode scancode) const;
  void Set(SDL_Scancode scancode, uint8_t pc98_scan) { map_[scancode] = pc98_scan; }
  // Every mapped key, in scancode order.
  std::vector<std::pair<SDL_Scancode, uint8_t>> Entries() const;
  // For each PC-98 scan code, the short names of the PC keys that give it ("RAlt/Henkan"): two
  // at most, the keys every keyboard has before those of Japanese and ISO keyboards.
  Keyboard::HostKeyNames HostKeyNames() const;

 private:
  KeyMap() { map_.fill(kUnmapped); }
  std::array<uint8_t, SDL_NUM_SCANCODES> map_;
};

// What a key event of the window means beside the PC-98 keys.
enum class WindowAction { kNone, kScreenshot, kToggleFullscreen };

class PcKeyboard {
 public:
  PcKeyboard(Keyboard& keyboard, KeyMap map, SDL_Scancode screenshot_key = SDL_SCANCODE_F12)
      : keyboard_(keyboard), map_(std::move(map)), screenshot_key_(screenshot_key) {}

  // A key went down (repeat: held and auto-repeating) or up. alt: an Alt key is down on the
  // host, for Alt+Enter.
  WindowAction OnKey(SDL_Scancode scancode, bool down, bool repeat, bool alt);
  // The window lost the keyboard: every key is let go, the locks stay.
  void ReleaseAll();
  // The CAPS lock as the host keyboard has it at start.
  void SetLock(uint8_t lock_bit, bool on);

  const Pc98KeyState& state() const { return state_; }

 private:
  Keyboard& keyboard_;
  KeyMap map_;
  SDL_Scancode screenshot_key_;
  Pc98KeyState state_;
  // PC keys held now: two PC keys for one PC-98 key (both SHIFTs) let it go when both are up.
  std::array<bool, SDL_NUM_SCANCODES> pc_held_{};
};

}  // namespace kavo
