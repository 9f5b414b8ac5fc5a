#include "frontend/sdl/key_map.h"

#include "frontend/text_util.h"
#include "machine/keyboard.h"
#include "machine/pc98_keys.h"

namespace kavo {
namespace {

struct Default {
  SDL_Scancode pc;
  uint8_t pc98;
};

// Positions of the Japanese layout, which the PC-98's follows; a US keyboard's key in the same
// place gives the same PC-98 key. Keys that US keyboards lack have alternates.
constexpr Default kDefaults[] = {
    {SDL_SCANCODE_ESCAPE, 0x00},
    {SDL_SCANCODE_1, 0x01},
    {SDL_SCANCODE_2, 0x02},
    {SDL_SCANCODE_3, 0x03},
    {SDL_SCANCODE_4, 0x04},
    {SDL_SCANCODE_5, 0x05},
    {SDL_SCANCODE_6, 0x06},
    {SDL_SCANCODE_7, 0x07},
    {SDL_SCANCODE_8, 0x08},
    {SDL_SCANCODE_9, 0x09},
    {SDL_SCANCODE_0, 0x0A},
    {SDL_SCANCODE_MINUS, 0x0B},           // -
    {SDL_SCANCODE_EQUALS, 0x0C},          // ^ (US =)
    {SDL_SCANCODE_INTERNATIONAL3, 0x0D},  // ¥
    {SDL_SCANCODE_GRAVE, 0x0D},           // ¥ on US keyboards (` ~)
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},   // @ (US [)
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},  // [ (US ])
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_KP_ENTER, 0x1C},
    {SDL_SCANCODE_A, 0x1D},
    {SDL_SCANCODE_S, 0x1E},
    {SDL_SCANCODE_D, 0x1F},
    {SDL_SCANCODE_F, 0x20},
    {SDL_SCANCODE_G, 0x21},
    {SDL_SCANCODE_H, 0x22},
    {SDL_SCANCODE_J, 0x23},
    {SDL_SCANCODE_K, 0x24},
    {SDL_SCANCODE_L, 0x25},
    {SDL_SCANCODE_SEMICOLON, 0x26},   // ;
    {SDL_SCANCODE_APOSTROPHE, 0x27},  // : (US ')
    {SDL_SCANCODE_BACKSLASH, 0x28},   // ] (US \)
    {SDL_SCANCODE_NONUSHASH, 0x28},
    {SDL_SCANCODE_Z, 0x29},
    {SDL_SCANCODE_X, 0x2A},
    {SDL_SCANCODE_C, 0x2B},
    {SDL_SCANCODE_V, 0x2C},
    {SDL_SCANCODE_B, 0x2D},
    {SDL_SCANCODE_N, 0x2E},
    {SDL_SCANCODE_M, 0x2F},
    {SDL_SCANCODE_COMMA, 0x30},
    {SDL_SCANCODE_PERIOD, 0x31},
    {SDL_SCANCODE_SLASH, 0x32},
    {SDL_SCANCODE_INTERNATIONAL1, 0x33},  // _ (ro)
    {SDL_SCANCODE_NONUSBACKSLASH, 0x33},
    {SDL_SCANCODE_SPACE, 0x34},
    {SDL_SCANCODE_INTERNATIONAL4, 0x35},  // XFER: Henkan
    {SDL_SCANCODE_RALT, 0x35},            // XFER on keyboards without Henkan
    {SDL_SCANCODE_PAGEDOWN, 0x36},        // ROLL UP
    {SDL_SCANCODE_PAGEUP, 0x37},          // ROLL DOWN
    {SDL_SCANCODE_INSERT, 0x38},
    {SDL_SCANCODE_DELETE, 0x39},
    {SDL_SCANCODE_UP, 0x3A},
    {SDL_SCANCODE_LEFT, 0x3B},
    {SDL_SCANCODE_RIGHT, 0x3C},
    {SDL_SCANCODE_DOWN, 0x3D},
    {SDL_SCANCODE_HOME, 0x3E},  // HOME/CLR
    {SDL_SCANCODE_END, 0x3F},   // HELP
    {SDL_SCANCODE_KP_MINUS, 0x40},
    {SDL_SCANCODE_KP_DIVIDE, 0x41},
    {SDL_SCANCODE_KP_7, 0x42},
    {SDL_SCANCODE_KP_8, 0x43},
    {SDL_SCANCODE_KP_9, 0x44},
    {SDL_SCANCODE_KP_MULTIPLY, 0x45},
    {SDL_SCANCODE_KP_4, 0x46},
    {SDL_SCANCODE_KP_5, 0x47},
    {SDL_SCANCODE_KP_6, 0x48},
    {SDL_SCANCODE_KP_PLUS, 0x49},
    {SDL_SCANCODE_KP_1, 0x4A},
    {SDL_SCANCODE_KP_2, 0x4B},
    {SDL_SCANCODE_KP_3, 0x4C},
    {SDL_SCANCODE_KP_EQUALS, 0x4D},
    {SDL_SCANCODE_KP_0, 0x4E},
    {SDL_SCANCODE_KP_COMMA, 0x4F},
    {SDL_SCANCODE_KP_PERIOD, 0x50},
    {SDL_SCANCODE_INTERNATIONAL5, 0x51},  // NFER: Muhenkan
    {SDL_SCANCODE_RCTRL, 0x51},           // NFER on keyboards without Muhenkan
    {SDL_SCANCODE_APPLICATION, 0x51},
    {SDL_SCANCODE_PAUSE, 0x60},        // STOP
    {SDL_SCANCODE_PRINTSCREEN, 0x61},  // COPY
    {SDL_SCANCODE_F1, 0x62},
    {SDL_SCANCODE_F2, 0x63},
    {SDL_SCANCODE_F3, 0x64},
    {SDL_SCANCODE_F4, 0x65},
    {SDL_SCANCODE_F5, 0x66},
    {SDL_SCANCODE_F6, 0x67},
    {SDL_SCANCODE_F7, 0x68},
    {SDL_SCANCODE_F8, 0x69},
    {SDL_SCANCODE_F9, 0x6A},
    {SDL_SCANCODE_F10, 0x6B},
    {SDL_SCANCODE_LSHIFT, 0x70},
    {SDL_SCANCODE_RSHIFT, 0x70},
    {SDL_SCANCODE_CAPSLOCK, 0x71},
    {SDL_SCANCODE_INTERNATIONAL2, 0x72},  // KANA: Katakana/Hiragana
    {SDL_SCANCODE_SCROLLLOCK, 0x72},
    {SDL_SCANCODE_F11, 0x72},
    {SDL_SCANCODE_LALT, 0x73},  // GRPH
    {SDL_SCANCODE_LCTRL, 0x74},
};

// Keys of Japanese and ISO keyboards that SDL leaves without a name.
struct Named {
  const char* name;
  SDL_Scancode pc;
};
constexpr Named kExtraNames[] = {
    {"Ro", SDL_SCANCODE_INTERNATIONAL1},       {"Kana", SDL_SCANCODE_INTERNATIONAL2},
    {"Yen", SDL_SCANCODE_INTERNATIONAL3},      {"Henkan", SDL_SCANCODE_INTERNATIONAL4},
    {"Muhenkan", SDL_SCANCODE_INTERNATIONAL5}, {"NonUSBackslash", SDL_SCANCODE_NONUSBACKSLASH},
};

// Short names where SDL's are long, for the key summary's narrow lines.
constexpr Named kShortNames[] = {
    {"PgDn", SDL_SCANCODE_PAGEDOWN},    {"PgUp", SDL_SCANCODE_PAGEUP},
    {"Esc", SDL_SCANCODE_ESCAPE},       {"Enter", SDL_SCANCODE_RETURN},
    {"Ins", SDL_SCANCODE_INSERT},       {"Del", SDL_SCANCODE_DELETE},
    {"Ctrl", SDL_SCANCODE_LCTRL},       {"RCtrl", SDL_SCANCODE_RCTRL},
    {"Alt", SDL_SCANCODE_LALT},         {"RAlt", SDL_SCANCODE_RALT},
    {"Shift", SDL_SCANCODE_LSHIFT},     {"RShift", SDL_SCANCODE_RSHIFT},
    {"Menu", SDL_SCANCODE_APPLICATION},
};

std::string ShortName(SDL_Scancode pc) {
  for (const Named& named : kShortNames) {
    if (named.pc == pc) return named.name;
  }
  for (const Named& named : kExtraNames) {
    if (named.pc == pc) return named.name;
  }
  return SDL_GetScancodeName(pc);
}

// Named after the keys every keyboard has: 0 those, 1 the keys of Japanese and ISO
// keyboards, 2 the keypad's (named only when nothing else gives the PC-98 key).
int Rarity(SDL_Scancode pc) {
  if (pc >= SDL_SCANCODE_KP_DIVIDE && pc <= SDL_SCANCODE_KP_PERIOD) return 2;
  for (const Named& named : kExtraNames) {
    if (named.pc == pc) return 1;
  }
  return 0;
}

SDL_Scancode ScancodeByName(const std::string& name) {
  for (const Named& named : kExtraNames) {
    if (SDL_strcasecmp(name.c_str(), named.name) == 0) return named.pc;
  }
  return SDL_GetScancodeFromName(name.c_str());
}

}  // namespace

KeyMap KeyMap::Defaults() {
  KeyMap map;
  for (const Default& d : kDefaults) map.map_[d.pc] = d.pc98;
  return map;
}

std::string KeyMap::Apply(const std::map<std::string, std::string>& remaps) {
  for (const auto& [pc_name, pc98_name] : remaps) {
    const SDL_Scancode pc = ScancodeByName(pc_name);
    if (pc == SDL_SCANCODE_UNKNOWN) return "unknown PC key " + Quoted(pc_name);
    if (SDL_strcasecmp(pc98_name.c_str(), "NONE") == 0) {
      map_[pc] = kUnmapped;
      continue;
    }
    const pc98_keys::Key* key = pc98_keys::FindKey(pc98_name);
    if (key == nullptr) return "unknown PC-98 key " + Quoted(pc98_name);
    map_[pc] = key->scan;
  }
  return {};
}

std::optional<uint8_t> KeyMap::Lookup(SDL_Scancode scancode) const {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || map_[scancode] == kUnmapped) {
    return std::nullopt;
  }
  return map_[scancode];
}

std::vector<std::pair<SDL_Scancode, uint8_t>> KeyMap::Entries() const {
  std::vector<std::pair<SDL_Scancode, uint8_t>> entries;
  for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
    if (map_[i] != kUnmapped) entries.emplace_back(static_cast<SDL_Scancode>(i), map_[i]);
  }
  return entries;
}

Keyboard::HostKeyNames KeyMap::HostKeyNames() const {
  constexpr size_t kMaxNames = 2;
  Keyboard::HostKeyNames names;
  std::array<size_t, 128> counts{};
  for (const int rarity : {0, 1, 2}) {
    for (const auto& [pc, scan] : Entries()) {
      const std::string name = ShortName(pc);
      if (Rarity(pc) != rarity || scan >= names.size() || name.empty() ||
          counts[scan] == kMaxNames || (rarity == 2 && counts[scan] > 0)) {
        continue;
      }
      if (counts[scan]++ > 0) names[scan] += '/';
      names[scan] += name;
    }
  }
  return names;
}

WindowAction PcKeyboard::OnKey(SDL_Scancode scancode, bool down, bool repeat, bool alt) {
  if (down && !repeat && scancode == screenshot_key_) return WindowAction::kScreenshot;
  if (alt && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER)) {
    return down && !repeat ? WindowAction::kToggleFullscreen : WindowAction::kNone;
  }
  const std::optional<uint8_t> scan = map_.Lookup(scancode);
  if (!scan) return WindowAction::kNone;
  pc_held_[scancode] = down;
  if (down) {
    // A repeat buffers the key word again; it does not toggle a lock again.
    const std::optional<uint16_t> word = state_.Press(*scan);
    state_.SyncTo(keyboard_);
    if (word) keyboard_.PushKey(*word);
  } else {
    for (int other = 0; other < SDL_NUM_SCANCODES; ++other) {
      if (pc_held_[other] && map_.Lookup(static_cast<SDL_Scancode>(other)) == scan) {
        return WindowAction::kNone;
      }
    }
    state_.Release(*scan);
    state_.SyncTo(keyboard_);
  }
  return WindowAction::kNone;
}

void PcKeyboard::ReleaseAll() {
  pc_held_.fill(false);
  state_.ReleaseAll();
  state_.SyncTo(keyboard_);
}

void PcKeyboard::SetLock(uint8_t lock_bit, bool on) {
  state_.SetLock(lock_bit, on);
  state_.SyncTo(keyboard_);
}

}  // namespace kavo
