// The PC-98 keys as the keyboard BIOS reports them: scan code and character code for each
// key, with the codes that SHIFT, CAPS and CTRL give. Front ends and key scripts name keys
// here and push KeyWord(...) into the keyboard.
#pragma once

#include "machine/keyboard.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavo::pc98_keys {

struct Key {
  std::string_view name;
  uint8_t scan;
  uint8_t plain;  // character code without SHIFT (0: a key with no character)
  uint8_t shifted;
  uint8_t ctrl;
  // Keys whose scan code itself changes with SHIFT or CTRL (function keys, vf keys, HOME/CLR,
  // XFER, NFER); otherwise the same as scan.
  uint8_t shift_scan;
  uint8_t ctrl_scan;
  bool letter = false;    // CAPS gives the upper case as SHIFT does
  bool modifier = false;  // SHIFT, CAPS, KANA, GRPH, CTRL: held state only, never buffered
};

namespace detail {
constexpr Key Plain(std::string_view name, uint8_t scan, uint8_t plain, uint8_t shifted,
                    uint8_t ctrl = 0) {
  return Key{name, scan, plain, shifted, ctrl, scan, scan};
}
constexpr Key Letter(std::string_view name, uint8_t scan) {
  const auto upper = static_cast<uint8_t>(name[0]);
  return Key{name,
             scan,
             static_cast<uint8_t>(upper + 0x20),
             upper,
             static_cast<uint8_t>(upper - 0x40),
             scan,
             scan,
             true};
}
constexpr Key Function(std::string_view name, uint8_t scan, uint8_t shift_scan, uint8_t ctrl_scan) {
  return Key{name, scan, 0, 0, 0, shift_scan, ctrl_scan};
}
constexpr Key Modifier(std::string_view name, uint8_t scan) {
  return Key{name, scan, 0, 0, 0, scan, scan, false, true};
}
}  // namespace detail

// The JIS layout of the PC-98 keyboard. ESC gives 001Bh with or without SHIFT and CTRL.
inline constexpr auto kKeys = std::to_array<Key>({
    detail::Plain("ESC", 0x00, 0x1B, 0x1B, 0x1B),
    detail::Plain("1", 0x01, '1', '!'),
    detail::Plain("2", 0x02, '2', '"'),
    detail::Plain("3", 0x03, '3', '#'),
    detail::Plain("4", 0x04, '4', '$'),
    detail::Plain("5", 0x05, '5', '%'),
    detail::Plain("6", 0x06, '6', '&'),
    detail::Plain("7", 0x07, '7', '\''),
    detail::Plain("8", 0x08, '8', '('),
    detail::Plain("9", 0x09, '9', ')'),
    detail::Plain("0", 0x0A, '0', '0'),
    detail::Plain("MINUS", 0x0B, '-', '='),
    detail::Plain("CARET", 0x0C, '^', '~', 0x1E),
    detail::Plain("YEN", 0x0D, 0x5C, '|', 0x1C),  // 5Ch, the backslash code, drawn as ¥
    detail::Plain("BS", 0x0E, 0x08, 0x08, 0x08),
    detail::Plain("TAB", 0x0F, 0x09, 0x09, 0x09),
    detail::Letter("Q", 0x10),
    detail::Letter("W", 0x11),
    detail::Letter("E", 0x12),
    detail::Letter("R", 0x13),
    detail::Letter("T", 0x14),
    detail::Letter("Y", 0x15),
    detail::Letter("U", 0x16),
    detail::Letter("I", 0x17),
    detail::Letter("O", 0x18),
    detail::Letter("P", 0x19),
    detail::Plain("AT", 0x1A, '@', '`', 0x00),
    detail::Plain("LBRACKET", 0x1B, '[', '{', 0x1B),
    detail::Plain("RETURN", 0x1C, 0x0D, 0x0D, 0x0D),
    detail::Letter("A", 0x1D),
    detail::Letter("S", 0x1E),
    detail::Letter("D", 0x1F),
    detail::Letter("F", 0x20),
    detail::Letter("G", 0x21),
    detail::Letter("H", 0x22),
    detail::Letter("J", 0x23),
    detail::Letter("K", 0x24),
    detail::Letter("L", 0x25),
    detail::Plain("SEMICOLON", 0x26, ';', '+'),
    detail::Plain("COLON", 0x27, ':', '*'),
    detail::Plain("RBRACKET", 0x28, ']', '}', 0x1D),
    detail::Letter("Z", 0x29),
    detail::Letter("X", 0x2A),
    detail::Letter("C", 0x2B),
    detail::Letter("V", 0x2C),
    detail::Letter("B", 0x2D),
    detail::Letter("N", 0x2E),
    detail::Letter("M", 0x2F),
    detail::Plain("COMMA", 0x30, ',', '<'),
    detail::Plain("PERIOD", 0x31, '.', '>'),
    detail::Plain("SLASH", 0x32, '/', '?'),
    detail::Plain("UNDERSCORE", 0x33, '_', '_', 0x1F),
    detail::Plain("SPACE", 0x34, ' ', ' ', ' '),
    detail::Function("XFER", 0x35, 0xB5, 0x35),
    detail::Plain("ROLLUP", 0x36, 0, 0),
    detail::Plain("ROLLDOWN", 0x37, 0, 0),
    detail::Plain("INS", 0x38, 0, 0),
    detail::Plain("DEL", 0x39, 0, 0),
    detail::Plain("UP", 0x3A, 0, 0),
    detail::Plain("LEFT", 0x3B, 0, 0),
    detail::Plain("RIGHT", 0x3C, 0, 0),
    detail::Plain("DOWN", 0x3D, 0, 0),
    detail::Function("HOME", 0x3E, 0xAE, 0x3E),  // HOME/CLR
    detail::Plain("HELP", 0x3F, 0, 0),
    detail::Plain("KPMINUS", 0x40, '-', '-'),
    detail::Plain("KPSLASH", 0x41, '/', '/'),
    detail::Plain("KP7", 0x42, '7', '7'),
    detail::Plain("KP8", 0x43, '8', '8'),
    detail::Plain("KP9", 0x44, '9', '9'),
    detail::Plain("KPSTAR", 0x45, '*', '*'),
    detail::Plain("KP4", 0x46, '4', '4'),
    detail::Plain("KP5", 0x47, '5', '5'),
    detail::Plain("KP6", 0x48, '6', '6'),
    detail::Plain("KPPLUS", 0x49, '+', '+'),
    detail::Plain("KP1", 0x4A, '1', '1'),
    detail::Plain("KP2", 0x4B, '2', '2'),
    detail::Plain("KP3", 0x4C, '3', '3'),
    detail::Plain("KPEQUAL", 0x4D, '=', '='),
    detail::Plain("KP0", 0x4E, '0', '0'),
    detail::Plain("KPCOMMA", 0x4F, ',', ','),
    detail::Plain("KPPERIOD", 0x50, '.', '.'),
    detail::Function("NFER", 0x51, 0xD1, 0x51),
    detail::Function("VF1", 0x52, 0xC2, 0xD2),
    detail::Function("VF2", 0x53, 0xC3, 0xD3),
    detail::Function("VF3", 0x54, 0xC4, 0xD4),
    detail::Function("VF4", 0x55, 0xC5, 0xD5),
    detail::Function("VF5", 0x56, 0xC6, 0xD6),
    detail::Plain("STOP", 0x60, 0, 0),
    detail::Plain("COPY", 0x61, 0, 0),
    detail::Function("F1", 0x62, 0x82, 0x92),
    detail::Function("F2", 0x63, 0x83, 0x93),
    detail::Function("F3", 0x64, 0x84, 0x94),
    detail::Function("F4", 0x65, 0x85, 0x95),
    detail::Function("F5", 0x66, 0x86, 0x96),
    detail::Function("F6", 0x67, 0x87, 0x97),
    detail::Function("F7", 0x68, 0x88, 0x98),
    detail::Function("F8", 0x69, 0x89, 0x99),
    detail::Function("F9", 0x6A, 0x8A, 0x9A),
    detail::Function("F10", 0x6B, 0x8B, 0x9B),
    detail::Modifier("SHIFT", 0x70),
    detail::Modifier("CAPS", 0x71),
    detail::Modifier("KANA", 0x72),
    detail::Modifier("GRPH", 0x73),
    detail::Modifier("CTRL", 0x74),
});

// Other names of keys: the symbols themselves and the usual spellings.
inline constexpr auto kAliases = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"^", "CARET"},
    {"\\", "YEN"},
    {"BACKSLASH", "YEN"},
    {"@", "AT"},
    {"[", "LBRACKET"},
    {"]", "RBRACKET"},
    {":", "COLON"},
    {";", "SEMICOLON"},
    {",", "COMMA"},
    {".", "PERIOD"},
    {"/", "SLASH"},
    {"-", "MINUS"},
    {"_", "UNDERSCORE"},
    {"ENTER", "RETURN"},
    {"CLR", "HOME"},
    {"ROLL_UP", "ROLLUP"},
    {"ROLL_DOWN", "ROLLDOWN"},
    {"BACKSPACE", "BS"},
    {"INSERT", "INS"},
    {"DELETE", "DEL"},
});

namespace detail {
constexpr bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}
}  // namespace detail

// The key of a name (case does not matter), or null.
constexpr const Key* FindKey(std::string_view name) {
  for (const auto& [alias, target] : kAliases) {
    if (detail::SameName(alias, name)) name = target;
  }
  for (const Key& key : kKeys) {
    if (detail::SameName(key.name, name)) return &key;
  }
  return nullptr;
}

constexpr const Key* FindScan(uint8_t scan) {
  for (const Key& key : kKeys) {
    if (key.scan == scan) return &key;
  }
  return nullptr;
}

// The key word the BIOS buffers for key with the given shift state (Keyboard::kShift, ...).
// CTRL wins over SHIFT; CAPS turns letters to upper case, and SHIFT with CAPS back to lower.
constexpr uint16_t KeyWord(const Key& key, uint8_t shift_state) {
  const bool shift = shift_state & Keyboard::kShift;
  const bool ctrl = shift_state & Keyboard::kCtrl;
  const bool caps = shift_state & Keyboard::kCaps;
  uint8_t scan = key.scan;
  uint8_t ch = key.plain;
  if (ctrl) {
    scan = key.ctrl_scan;
    ch = key.ctrl;
  } else if (shift) {
    scan = key.shift_scan;
    ch = key.shifted;
  }
  if (key.letter && !ctrl && caps) ch = shift ? key.plain : key.shifted;
  return static_cast<uint16_t>((scan << 8) | ch);
}

}  // namespace kavo::pc98_keys
