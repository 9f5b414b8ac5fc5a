#include "frontend/pc98_key_state.h"

#include <algorithm>
#include <cctype>

#include "machine/keyboard.h"

namespace kavo {
namespace {

struct KeyInfo {
  uint8_t scan;
  const char* name;
  uint8_t normal;      // character code without shift
  uint8_t shifted;     // with SHIFT
  uint8_t kana;        // with the KANA lock (half-width katakana)
  uint8_t kana_shift;  // with the KANA lock and SHIFT
};

// The keys of the PC-98 keyboard with their character codes in the BIOS's tables. A letter's
// CAPS form is its shifted form; CTRL forms are computed (control characters of @, A-Z, [ ]).
constexpr KeyInfo kKeys[] = {
    {0x00, "ESC", 0x1B, 0x1B, 0x1B, 0x1B},
    {0x01, "1", '1', '!', 0xC7, 0xC7},
    {0x02, "2", '2', '"', 0xCC, 0xCC},
    {0x03, "3", '3', '#', 0xB1, 0xA7},
    {0x04, "4", '4', '$', 0xB3, 0xA9},
    {0x05, "5", '5', '%', 0xB4, 0xAA},
    {0x06, "6", '6', '&', 0xB5, 0xAB},
    {0x07, "7", '7', '\'', 0xD4, 0xAC},
    {0x08, "8", '8', '(', 0xD5, 0xAD},
    {0x09, "9", '9', ')', 0xD6, 0xAE},
    {0x0A, "0", '0', 0x00, 0xDC, 0xA6},
    {0x0B, "MINUS", '-', '=', 0xCE, 0xCE},
    {0x0C, "CARET", '^', '`', 0xCD, 0xCD},
    {0x0D, "YEN", 0x5C, '|', 0xB0, 0xB0},
    {0x0E, "BS", 0x08, 0x08, 0x08, 0x08},
    {0x0F, "TAB", 0x09, 0x09, 0x09, 0x09},
    {0x10, "Q", 'q', 'Q', 0xC0, 0xC0},
    {0x11, "W", 'w', 'W', 0xC3, 0xC3},
    {0x12, "E", 'e', 'E', 0xB2, 0xA8},
    {0x13, "R", 'r', 'R', 0xBD, 0xBD},
    {0x14, "T", 't', 'T', 0xB6, 0xB6},
    {0x15, "Y", 'y', 'Y', 0xDD, 0xDD},
    {0x16, "U", 'u', 'U', 0xC5, 0xC5},
    {0x17, "I", 'i', 'I', 0xC6, 0xC6},
    {0x18, "O", 'o', 'O', 0xD7, 0xD7},
    {0x19, "P", 'p', 'P', 0xBE, 0xBE},
    {0x1A, "AT", '@', '~', 0xDE, 0xDE},
    {0x1B, "LBRACKET", '[', '{', 0xDF, 0xA2},
    {0x1C, "RETURN", 0x0D, 0x0D, 0x0D, 0x0D},
    {0x1D, "A", 'a', 'A', 0xC1, 0xC1},
    {0x1E, "S", 's', 'S', 0xC4, 0xC4},
    {0x1F, "D", 'd', 'D', 0xBC, 0xBC},
    {0x20, "F", 'f', 'F', 0xCA, 0xCA},
    {0x21, "G", 'g', 'G', 0xB7, 0xB7},
    {0x22, "H", 'h', 'H', 0xB8, 0xB8},
    {0x23, "J", 'j', 'J', 0xCF, 0xCF},
    {0x24, "K", 'k', 'K', 0xC9, 0xC9},
    {0x25, "L", 'l', 'L', 0xD8, 0xD8},
    {0x26, "SEMICOLON", ';', '+', 0xDA, 0xDA},
    {0x27, "COLON", ':', '*', 0xB9, 0xB9},
    {0x28, "RBRACKET", ']', '}', 0xD1, 0xA3},
    {0x29, "Z", 'z', 'Z', 0xC2, 0xAF},
    {0x2A, "X", 'x', 'X', 0xBB, 0xBB},
    {0x2B, "C", 'c', 'C', 0xBF, 0xBF},
    {0x2C, "V", 'v', 'V', 0xCB, 0xCB},
    {0x2D, "B", 'b', 'B', 0xBA, 0xBA},
    {0x2E, "N", 'n', 'N', 0xD0, 0xD0},
    {0x2F, "M", 'm', 'M', 0xD3, 0xD3},
    {0x30, "COMMA", ',', '<', 0xC8, 0xA4},
    {0x31, "PERIOD", '.', '>', 0xD9, 0xA1},
    {0x32, "SLASH", '/', '?', 0xD2, 0xA5},
    {0x33, "UNDERSCORE", 0x00, '_', 0xDB, 0xDB},
    {0x34, "SPACE", ' ', ' ', ' ', ' '},
    {0x35, "XFER", 0x00, 0x00, 0x00, 0x00},
    {0x36, "ROLLUP", 0x00, 0x00, 0x00, 0x00},
    {0x37, "ROLLDOWN", 0x00, 0x00, 0x00, 0x00},
    {0x38, "INS", 0x00, 0x00, 0x00, 0x00},
    {0x39, "DEL", 0x7F, 0x7F, 0x7F, 0x7F},
    {0x3A, "UP", 0x0B, 0x0B, 0x0B, 0x0B},
    {0x3B, "LEFT", 0x08, 0x08, 0x08, 0x08},
    {0x3C, "RIGHT", 0x0C, 0x0C, 0x0C, 0x0C},
    {0x3D, "DOWN", 0x0A, 0x0A, 0x0A, 0x0A},
    {0x3E, "HOME", 0x1A, 0x1E, 0x1A, 0x1E},
    {0x3F, "HELP", 0x00, 0x00, 0x00, 0x00},
    {0x40, "KP-", '-', '-', '-', '-'},
    {0x41, "KP/", '/', '/', '/', '/'},
    {0x42, "KP7", '7', '7', '7', '7'},
    {0x43, "KP8", '8', '8', '8', '8'},
    {0x44, "KP9", '9', '9', '9', '9'},
    {0x45, "KP*", '*', '*', '*', '*'},
    {0x46, "KP4", '4', '4', '4', '4'},
    {0x47, "KP5", '5', '5', '5', '5'},
    {0x48, "KP6", '6', '6', '6', '6'},
    {0x49, "KP+", '+', '+', '+', '+'},
    {0x4A, "KP1", '1', '1', '1', '1'},
    {0x4B, "KP2", '2', '2', '2', '2'},
    {0x4C, "KP3", '3', '3', '3', '3'},
    {0x4D, "KP=", '=', '=', '=', '='},
    {0x4E, "KP0", '0', '0', '0', '0'},
    {0x4F, "KP,", ',', ',', ',', ','},
    {0x50, "KP.", '.', '.', '.', '.'},
    {0x51, "NFER", 0x00, 0x00, 0x00, 0x00},
    {0x52, "VF1", 0x00, 0x00, 0x00, 0x00},
    {0x53, "VF2", 0x00, 0x00, 0x00, 0x00},
    {0x54, "VF3", 0x00, 0x00, 0x00, 0x00},
    {0x55, "VF4", 0x00, 0x00, 0x00, 0x00},
    {0x56, "VF5", 0x00, 0x00, 0x00, 0x00},
    {0x60, "STOP", 0x00, 0x00, 0x00, 0x00},
    {0x61, "COPY", 0x00, 0x00, 0x00, 0x00},
    {0x62, "F1", 0x00, 0x00, 0x00, 0x00},
    {0x63, "F2", 0x00, 0x00, 0x00, 0x00},
    {0x64, "F3", 0x00, 0x00, 0x00, 0x00},
    {0x65, "F4", 0x00, 0x00, 0x00, 0x00},
    {0x66, "F5", 0x00, 0x00, 0x00, 0x00},
    {0x67, "F6", 0x00, 0x00, 0x00, 0x00},
    {0x68, "F7", 0x00, 0x00, 0x00, 0x00},
    {0x69, "F8", 0x00, 0x00, 0x00, 0x00},
    {0x6A, "F9", 0x00, 0x00, 0x00, 0x00},
    {0x6B, "F10", 0x00, 0x00, 0x00, 0x00},
    {0x70, "SHIFT", 0x00, 0x00, 0x00, 0x00},
    {0x71, "CAPS", 0x00, 0x00, 0x00, 0x00},
    {0x72, "KANA", 0x00, 0x00, 0x00, 0x00},
    {0x73, "GRPH", 0x00, 0x00, 0x00, 0x00},
    {0x74, "CTRL", 0x00, 0x00, 0x00, 0x00},
};

// Other spellings accepted for key names.
struct Alias {
  const char* name;
  uint8_t scan;
};
constexpr Alias kAliases[] = {
    {"-", 0x0B},      {"^", 0x0C},        {"\\", 0x0D},       {"@", 0x1A},
    {"[", 0x1B},      {"ENTER", 0x1C},    {":", 0x27},        {"]", 0x28},
    {",", 0x30},      {".", 0x31},        {"/", 0x32},        {"_", 0x33},
    {"ROLL_UP", 0x36}, {"ROLL_DOWN", 0x37}, {"HOMECLR", 0x3E},  {"HOME/CLR", 0x3E},
    {"CLR", 0x3E},    {"INSERT", 0x38},   {"DELETE", 0x39},   {"BACKSPACE", 0x0E},
    {"KPMINUS", 0x40}, {"KPSLASH", 0x41}, {"KPSTAR", 0x45},   {"KPPLUS", 0x49},
    {"KPEQUALS", 0x4D}, {"KPCOMMA", 0x4F}, {"KPPERIOD", 0x50},
};

const KeyInfo* Find(uint8_t scan) {
  for (const KeyInfo& key : kKeys) {
    if (key.scan == scan) return &key;
  }
  return nullptr;
}

bool IsLetter(uint8_t c) { return c >= 'a' && c <= 'z'; }
bool IsFunctionKey(uint8_t scan) { return scan >= 0x62 && scan <= 0x6B; }
bool IsVfKey(uint8_t scan) { return scan >= 0x52 && scan <= 0x56; }
bool IsLock(uint8_t scan) { return scan == pc98_key::kCaps || scan == pc98_key::kKana; }

std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

}  // namespace

std::optional<uint8_t> Pc98KeyByName(std::string_view name) {
  const std::string upper = Upper(name);
  for (const KeyInfo& key : kKeys) {
    if (upper == key.name) return key.scan;
  }
  for (const Alias& alias : kAliases) {
    if (upper == alias.name) return alias.scan;
  }
  return std::nullopt;
}

std::string Pc98KeyName(uint8_t scan) {
  const KeyInfo* key = Find(scan);
  return key ? key->name : "";
}

uint16_t Pc98KeyState::KeyWord(uint8_t scan, uint8_t shift_state) {
  const KeyInfo* key = Find(scan);
  if (key == nullptr) return static_cast<uint16_t>(scan << 8);
  const bool shift = shift_state & kShiftBit;
  const bool ctrl = shift_state & kCtrlBit;
  // Function keys change their scan code: SHIFT adds 20h, CTRL 30h; the vf keys 70h and 80h.
  if (IsFunctionKey(scan) || IsVfKey(scan)) {
    const int shift_add = IsVfKey(scan) ? 0x70 : 0x20;
    const int ctrl_add = IsVfKey(scan) ? 0x80 : 0x30;
    const int code = scan + (ctrl ? ctrl_add : shift ? shift_add : 0);
    return static_cast<uint16_t>(code << 8);
  }
  uint8_t c = key->normal;
  if (ctrl) {
    // Control characters: @ A-Z [ \ ] ^ _ give 00h-1Fh; other keys keep their code.
    const uint8_t base = IsLetter(key->normal) ? static_cast<uint8_t>(key->normal - 0x20)
                                               : key->normal;
    if (base >= 0x40 && base <= 0x5F) c = static_cast<uint8_t>(base - 0x40);
    if (key->normal == '-' || key->normal == '^') c = key->normal == '^' ? 0x1E : 0x1F;
  } else if (shift_state & kKanaBit) {
    c = shift ? key->kana_shift : key->kana;
  } else if (IsLetter(key->normal)) {
    // CAPS inverts SHIFT for letters only.
    const bool caps = shift_state & kCapsBit;
    c = shift != caps ? key->shifted : key->normal;
  } else if (shift) {
    c = key->shifted;
  }
  return static_cast<uint16_t>(scan << 8 | c);
}

std::optional<uint16_t> Pc98KeyState::Press(uint8_t scan) {
  if (scan >= 128) return std::nullopt;
  if (IsLock(scan)) {
    // A repeat of a lock key does not toggle it again.
    if (!held(scan)) {
      if (scan == pc98_key::kCaps) caps_ = !caps_;
      if (scan == pc98_key::kKana) kana_ = !kana_;
    }
    held_[scan >> 3] |= static_cast<uint8_t>(1u << (scan & 7));
    return std::nullopt;
  }
  held_[scan >> 3] |= static_cast<uint8_t>(1u << (scan & 7));
  if (scan >= pc98_key::kShift) return std::nullopt;  // SHIFT, GRPH, CTRL buffer nothing
  if (Find(scan) == nullptr) return std::nullopt;
  return KeyWord(scan, shift_state());
}

void Pc98KeyState::Release(uint8_t scan) {
  if (scan >= 128) return;
  held_[scan >> 3] &= static_cast<uint8_t>(~(1u << (scan & 7)));
}

void Pc98KeyState::SetLock(uint8_t lock_bit, bool on) {
  if (lock_bit & kCapsBit) caps_ = on;
  if (lock_bit & kKanaBit) kana_ = on;
}

void Pc98KeyState::ReleaseAll() { held_ = {}; }

uint8_t Pc98KeyState::group(int n) const {
  uint8_t bits = held_[n];
  if (n == pc98_key::kCaps >> 3) {
    // CAPS and KANA are mechanical locks: down while locked.
    constexpr uint8_t kCapsHeld = 1u << (pc98_key::kCaps & 7);
    constexpr uint8_t kKanaHeld = 1u << (pc98_key::kKana & 7);
    bits = static_cast<uint8_t>((bits & ~(kCapsHeld | kKanaHeld)) | (caps_ ? kCapsHeld : 0) |
                                (kana_ ? kKanaHeld : 0));
  }
  return bits;
}

uint8_t Pc98KeyState::shift_state() const {
  uint8_t state = 0;
  if (held(pc98_key::kShift)) state |= kShiftBit;
  if (caps_) state |= kCapsBit;
  if (kana_) state |= kKanaBit;
  if (held(pc98_key::kGrph)) state |= kGrphBit;
  if (held(pc98_key::kCtrl)) state |= kCtrlBit;
  return state;
}

void Pc98KeyState::SyncTo(Keyboard& keyboard) const {
  keyboard.SetShiftState(shift_state());
  for (int n = 0; n < kGroups; ++n) keyboard.SetKeyGroup(static_cast<uint8_t>(n), group(n));
}

}  // namespace kavo
