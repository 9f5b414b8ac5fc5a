/*
 * Feeds SDL scancodes into a PcKeyboard and checks what reaches the emulated side: the key words
 * read back through interrupt 0x18, the shift state and the key-group bits. The table test builds
 * a fresh Machine and PcKeyboard for each row, while the fixture's own pair serves the tests that
 * send events by hand. The last two tests need no machine: they query a KeyMap directly, either
 * after remapping it or by walking its default entries.
 */
#include "frontend/sdl/key_map.h"

#include "machine/machine.h"

#include <gtest/gtest.h>

#include <set>

namespace kavo {
namespace {

class KeyMapTest : public ::testing::Test {
 protected:
  struct Event {
    SDL_Scancode key;
    bool down;
    bool repeat = false;
  };
  // The last argument of OnKey stays false here, because true turns Return into the fullscreen
  // toggle instead of a key for the machine.
  void Send(std::initializer_list<Event> events) {
    for (const Event& e : events) pc.OnKey(e.key, e.down, e.repeat, false);
  }
  // Empties the key buffer as it reads: each call with AH = 05h yields one word, and BH other than
  // 1 means nothing was waiting. A second call straight after would return an empty list.
  std::vector<uint16_t> Buffered() {
    std::vector<uint16_t> words;
    while (true) {
      Regs regs;
      regs.set_ah(0x05);
      machine.Interrupt(0x18, regs);
      if (regs.bh() != 1) return words;
      words.push_back(regs.ax);
    }
  }
  Machine machine;
  // Takes the machine's keyboard, so the machine has to be declared first: members are constructed
  // in declaration order and destroyed in reverse.
  PcKeyboard pc{machine.keyboard(), KeyMap::Defaults()};
};

// Each case: PC key events from a clean start, then the key words buffered and the shift and
// group state left at the end.
TEST_F(KeyMapTest, PcKeyEventsGiveTheBiosState) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    // The words must match in number and order. The low byte is the character, so SHIFT changes
    // 0x1D61 (a) to 0x1D41 (A); a function key has no character and changes its high byte instead,
    // 0x6200 to 0x8200 for f1.
    std::vector<uint16_t> words;
    uint8_t shift;
    // The group is the key's scan code divided by 8, and the remainder is the bit. The A key is
    // 0x1D = 3 * 8 + 5, hence group 3 and bit 5.
    int group;
    // Compared as a whole byte, so another key left down in the same group fails the row too. Keys
    // in other groups are not looked at.
    uint8_t group_bits;
  };
  constexpr auto S = SDL_SCANCODE_LSHIFT;
  // For the lock keys, state and key differ: after Caps Lock goes down and up, kCaps stays in the
  // shift state while the group byte is back to 0. Where two PC keys give one PC-98 key, as with
  // yen and grave, two words arrive but only one group bit is set.
  const Case cases[] = {
      {"ESC", {{SDL_SCANCODE_ESCAPE, true}, {SDL_SCANCODE_ESCAPE, false}}, {0x001B}, 0, 0, 0},
      {"a", {{SDL_SCANCODE_A, true}}, {0x1D61}, 0, 3, 1 << 5},
      {"SHIFT+a", {{S, true}, {SDL_SCANCODE_A, true}}, {0x1D41}, Keyboard::kShift, 0x0E, 1},
      {"f1", {{SDL_SCANCODE_F1, true}}, {0x6200}, 0, 0x0C, 1 << 2},
      {"SHIFT+f1", {{S, true}, {SDL_SCANCODE_F1, true}}, {0x8200}, Keyboard::kShift, 0x0C, 1 << 2},
      {"CTRL+f10",
       {{SDL_SCANCODE_LCTRL, true}, {SDL_SCANCODE_F10, true}},
       {0x9B00},
       Keyboard::kCtrl,
       0x0D,
       1 << 3},
      {"Page Down is ROLL UP", {{SDL_SCANCODE_PAGEDOWN, true}}, {0x3600}, 0, 6, 1 << 6},
      {"Page Up is ROLL DOWN", {{SDL_SCANCODE_PAGEUP, true}}, {0x3700}, 0, 6, 1 << 7},
      {"Home is HOME/CLR", {{SDL_SCANCODE_HOME, true}}, {0x3E00}, 0, 7, 1 << 6},
      {"Insert", {{SDL_SCANCODE_INSERT, true}}, {0x3800}, 0, 7, 1 << 0},
      {"Delete", {{SDL_SCANCODE_DELETE, true}}, {0x3900}, 0, 7, 1 << 1},
      {"arrows",
       {{SDL_SCANCODE_UP, true},
        {SDL_SCANCODE_LEFT, true},
        {SDL_SCANCODE_RIGHT, true},
        {SDL_SCANCODE_DOWN, true}},
       {0x3A00, 0x3B00, 0x3C00, 0x3D00},
       0,
       7,
       0x3C},
      {"SHIFT held with down held",
       {{S, true}, {SDL_SCANCODE_DOWN, true}},
       {0x3D00},
       Keyboard::kShift,
       7,
       1 << 5},
      {"Backspace is BS", {{SDL_SCANCODE_BACKSPACE, true}}, {0x0E08}, 0, 1, 1 << 6},
      {"Tab", {{SDL_SCANCODE_TAB, true}}, {0x0F09}, 0, 1, 1 << 7},
      {"Return", {{SDL_SCANCODE_RETURN, true}}, {0x1C0D}, 0, 3, 1 << 4},
      {"Space", {{SDL_SCANCODE_SPACE, true}}, {0x3420}, 0, 6, 1 << 4},
      {"Henkan is XFER", {{SDL_SCANCODE_INTERNATIONAL4, true}}, {0x3500}, 0, 6, 1 << 5},
      {"Right Alt is XFER", {{SDL_SCANCODE_RALT, true}}, {0x3500}, 0, 6, 1 << 5},
      {"Muhenkan is NFER", {{SDL_SCANCODE_INTERNATIONAL5, true}}, {0x5100}, 0, 0x0A, 1 << 1},
      {"Right Ctrl is NFER", {{SDL_SCANCODE_RCTRL, true}}, {0x5100}, 0, 0x0A, 1 << 1},
      {"JIS yen and US grave",
       {{SDL_SCANCODE_INTERNATIONAL3, true}, {SDL_SCANCODE_GRAVE, true}},
       {0x0D5C, 0x0D5C},
       0,
       1,
       1 << 5},
      {"US = is ^", {{SDL_SCANCODE_EQUALS, true}}, {0x0C5E}, 0, 1, 1 << 4},
      {"US [ is @", {{SDL_SCANCODE_LEFTBRACKET, true}}, {0x1A40}, 0, 3, 1 << 2},
      {"keypad 5", {{SDL_SCANCODE_KP_5, true}}, {0x4735}, 0, 8, 1 << 7},
      {"keypad 0", {{SDL_SCANCODE_KP_0, true}}, {0x4E30}, 0, 9, 1 << 6},
      {"Caps Lock locks",
       {{SDL_SCANCODE_CAPSLOCK, true}, {SDL_SCANCODE_CAPSLOCK, false}, {SDL_SCANCODE_A, true}},
       {0x1D41},
       Keyboard::kCaps,
       0x0E,
       0},
      {"Caps Lock twice unlocks",
       {{SDL_SCANCODE_CAPSLOCK, true},
        {SDL_SCANCODE_CAPSLOCK, false},
        {SDL_SCANCODE_CAPSLOCK, true},
        {SDL_SCANCODE_CAPSLOCK, false}},
       {},
       0,
       0x0E,
       0},
      {"a lock's auto-repeat does not toggle",
       {{SDL_SCANCODE_INTERNATIONAL2, true}, {SDL_SCANCODE_INTERNATIONAL2, true, true}},
       {},
       Keyboard::kKana,
       0x0E,
       1 << 2},
      {"F11 is the KANA lock",
       {{SDL_SCANCODE_F11, true}, {SDL_SCANCODE_F11, false}},
       {},
       Keyboard::kKana,
       0x0E,
       0},
      {"Left Alt is GRPH", {{SDL_SCANCODE_LALT, true}}, {}, Keyboard::kGrph, 0x0E, 1 << 3},
      {"auto-repeat buffers again",
       {{SDL_SCANCODE_DOWN, true},
        {SDL_SCANCODE_DOWN, true, true},
        {SDL_SCANCODE_DOWN, true, true}},
       {0x3D00, 0x3D00, 0x3D00},
       0,
       7,
       1 << 5},
      {"both shifts: one up keeps SHIFT",
       {{S, true}, {SDL_SCANCODE_RSHIFT, true}, {S, false}},
       {},
       Keyboard::kShift,
       0x0E,
       1},
      {"both shifts up",
       {{S, true}, {SDL_SCANCODE_RSHIFT, true}, {S, false}, {SDL_SCANCODE_RSHIFT, false}},
       {},
       0,
       0x0E,
       0},
      {"F12 is the screenshot key", {{SDL_SCANCODE_F12, true}}, {}, 0, 0x0C, 0},
      {"unmapped key", {{SDL_SCANCODE_F13, true}}, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each row, since held keys, locks and unread words would otherwise carry
    // over into the next one.
    Machine fresh;
    PcKeyboard keyboard(fresh.keyboard(), KeyMap::Defaults());
    for (const Event& e : c.events) keyboard.OnKey(e.key, e.down, e.repeat, false);
    std::vector<uint16_t> words;
    // The same draining loop as Buffered(), which reads the fixture's machine and so cannot be
    // used on this one.
    while (true) {
      Regs regs;
      regs.set_ah(0x05);
      fresh.Interrupt(0x18, regs);
      if (regs.bh() != 1) break;
      words.push_back(regs.ax);
    }
    EXPECT_EQ(words, c.words) << c.name;
    EXPECT_EQ(fresh.keyboard().shift_state(), c.shift) << c.name;
    EXPECT_EQ(fresh.keyboard().key_group(static_cast<uint8_t>(c.group)), c.group_bits) << c.name;
  }
}

// A key that acts on the window returns an action and leaves no word in the buffer. The plain
// Return comes last, so the single word found at the end also shows that the four events before it
// left none.
TEST_F(KeyMapTest, WindowKeysAreNotPassedOn) {
  EXPECT_EQ(pc.OnKey(SDL_SCANCODE_F12, true, false, false), WindowAction::kScreenshot);
  EXPECT_EQ(pc.OnKey(SDL_SCANCODE_F12, true, true, false), WindowAction::kNone);  // repeat
  EXPECT_EQ(pc.OnKey(SDL_SCANCODE_RETURN, true, false, true), WindowAction::kToggleFullscreen);
  EXPECT_EQ(pc.OnKey(SDL_SCANCODE_RETURN, false, false, true), WindowAction::kNone);
  EXPECT_EQ(pc.OnKey(SDL_SCANCODE_RETURN, true, false, false), WindowAction::kNone);
  EXPECT_EQ(Buffered(), (std::vector<uint16_t>{0x1C0D}));  // only the plain Return
}

// SHIFT and CAPS share group 0x0E as bits 0 and 1. After ReleaseAll both bits are clear, yet kCaps
// survives in the shift state, because a lock is not tied to its key being down.
TEST_F(KeyMapTest, FocusLossLetsKeysGoButKeepsLocks) {
  Send({{SDL_SCANCODE_LSHIFT, true}, {SDL_SCANCODE_DOWN, true}, {SDL_SCANCODE_CAPSLOCK, true}});
  pc.ReleaseAll();
  EXPECT_EQ(machine.keyboard().shift_state(), Keyboard::kCaps);
  EXPECT_EQ(machine.keyboard().key_group(7), 0);
  EXPECT_EQ(machine.keyboard().key_group(0x0E), 0);
}

// Apply returns an empty string on success and a message otherwise. Key names match regardless of
// case on both sides, as "nfer" and "henkan" show, and two PC keys may lead to the same PC-98 key.
TEST(KeyMapRemapTest, SettingsRemapKeys) {
  KeyMap map = KeyMap::Defaults();
  EXPECT_EQ(
      map.Apply({{"F11", "NONE"}, {"End", "nfer"}, {"Keypad Enter", "SPACE"}, {"henkan", "NFER"}}),
      "");
  EXPECT_EQ(map.Lookup(SDL_SCANCODE_INTERNATIONAL4), 0x51);
  EXPECT_FALSE(map.Lookup(SDL_SCANCODE_F11));
  EXPECT_EQ(map.Lookup(SDL_SCANCODE_END), 0x51);
  EXPECT_EQ(map.Lookup(SDL_SCANCODE_KP_ENTER), 0x34);
  // ESC is still mapped and its scan code is 0x00, so zero is a valid result of a lookup and must
  // not be taken to mean an unmapped key.
  EXPECT_EQ(map.Lookup(SDL_SCANCODE_ESCAPE), 0x00);
  EXPECT_NE(map.Apply({{"Nosuchkey", "A"}}).find("unknown PC key \"Nosuchkey\""),
            std::string::npos);
  EXPECT_NE(map.Apply({{"F11", "NOSUCH"}}).find("unknown PC-98 key \"NOSUCH\""), std::string::npos);
}

TEST(KeyMapRemapTest, EveryKeyKavoReadsIsReachable) {
  const KeyMap map = KeyMap::Defaults();
  std::set<uint8_t> reachable;
  // Only the PC-98 side counts. Several PC keys for one code, such as Henkan and Right Alt for
  // 0x35, collapse into one element of the set.
  for (const auto& [pc, pc98] : map.Entries()) reachable.insert(pc98);
  // ESC, 1-0 - ^ ¥ BS TAB, the letter rows, RETURN, SPACE to HELP, the keypad, NFER, f1-f10,
  // SHIFT CAPS KANA GRPH CTRL.
  for (int scan = 0x00; scan <= 0x51; ++scan) EXPECT_TRUE(reachable.count(scan)) << scan;
  for (int scan = 0x62; scan <= 0x6B; ++scan) EXPECT_TRUE(reachable.count(scan)) << scan;
  for (int scan = 0x70; scan <= 0x74; ++scan) EXPECT_TRUE(reachable.count(scan)) << scan;
}

}  // namespace
}  // namespace kavo
