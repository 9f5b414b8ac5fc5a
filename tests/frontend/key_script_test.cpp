/*
 * Tests key scripts in two halves: ParseKeyScript turning text into a list of commands, and
 * KeyScriptRunner playing such a list against a Machine. In the run tests the fixture plays the
 * part of the program, polling the keyboard and idling so that virtual time moves on, until
 * MachineStopped ends the loop. What the polls gathered is then compared with the script, together
 * with the clock and the final key state.
 */
#include "frontend/headless/key_script.h"

#include "machine/machine.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kavo {
namespace {

using Kind = ScriptCommand::Kind;

// Semicolons and newlines both separate commands, and # hides the rest of its line. Blank lines
// and empty commands add nothing to the list.
TEST(KeyScriptParseTest, GoodScripts) {
  const ParsedScript s = ParseKeyScript(
      "wait 10; wait 250ms\n"
      "key SHIFT+F1 ; key kp5\n"
      "  down shift\n"
      "up SHIFT # let go\n"
      "lock KANA on;lock caps off\n"
      "\n"
      "shot out dir/a.png; dump planes.bin");
  ASSERT_TRUE(s.ok()) << s.error;
  ASSERT_EQ(s.commands.size(), 10u);
  EXPECT_EQ(s.commands[0].kind, Kind::kWait);
  // A bare number counts vsync periods; with the suffix ms it is milliseconds, so 250ms becomes
  // 250,000,000 ns.
  EXPECT_EQ(s.commands[0].wait_ns, 10 * Machine::kVsyncPeriodNs);
  EXPECT_EQ(s.commands[1].wait_ns, 250'000'000u);
  EXPECT_EQ(s.commands[2].kind, Kind::kKey);
  // The modifier comes before the key it modifies: SHIFT is 0x70 and F1 is 0x62.
  EXPECT_EQ(s.commands[2].keys, (std::vector<uint8_t>{0x70, 0x62}));
  EXPECT_EQ(s.commands[2].line, 2);
  EXPECT_EQ(s.commands[3].keys, (std::vector<uint8_t>{0x47}));
  EXPECT_EQ(s.commands[4].kind, Kind::kDown);
  EXPECT_EQ(s.commands[5].kind, Kind::kUp);
  EXPECT_EQ(s.commands[6].kind, Kind::kLock);
  EXPECT_EQ(s.commands[6].lock_bit, Keyboard::kKana);
  EXPECT_TRUE(s.commands[6].lock_on);
  EXPECT_EQ(s.commands[7].lock_bit, Keyboard::kCaps);
  EXPECT_FALSE(s.commands[7].lock_on);
  EXPECT_EQ(s.commands[8].kind, Kind::kShot);
  // The file name runs up to the semicolon, so a space inside it is kept.
  EXPECT_EQ(s.commands[8].path, "out dir/a.png");
  // Lines count from 1 and the blank sixth line counts as well.
  EXPECT_EQ(s.commands[8].line, 7);
  EXPECT_EQ(s.commands[9].kind, Kind::kDump);

  EXPECT_TRUE(ParseKeyScript("").ok());
  EXPECT_TRUE(ParseKeyScript("# nothing\n;;\n").commands.empty());
}

// Messages are matched as substrings. The first two rows spell out the line number and the quoted
// command, and the others give only the part that tells them apart.
TEST(KeyScriptParseTest, BadScriptsSayWhatAndWhere) {
  struct Case {
    std::string_view script;
    std::string_view message;
  };
  const Case cases[] = {
      {"jump 3", "script line 1: unknown command \"jump\" in \"jump 3\""},
      {"wait 1\nkey FOO", "script line 2: unknown key \"FOO\" in \"key FOO\""},
      {"key SHIFT+", "unknown key \"SHIFT+\""},
      {"key CTLR+F1", "unknown key \"CTLR\""},
      {"key", "key needs one key name"},
      {"down A B", "down needs one key name"},
      {"wait", "wait needs a number"},
      {"wait -3", "wait needs a number"},
      {"wait 3s", "wait needs a number"},
      {"wait 99999999999", "wait is longer than"},
      {"lock NUM on", "lock needs KANA or CAPS"},
      {"lock KANA", "lock needs KANA or CAPS and on or off"},
      {"shot", "shot needs a file name"},
      {"wait 1; dump  # no file", "dump needs a file name"},
  };
  for (const Case& c : cases) {
    const ParsedScript s = ParseKeyScript(c.script);
    EXPECT_FALSE(s.ok()) << c.script;
    EXPECT_NE(s.error.find(c.message), std::string::npos) << c.script << " gave: " << s.error;
    // One bad command discards the whole script: in the last case the valid "wait 1" before the
    // error is not kept either.
    EXPECT_TRUE(s.commands.empty());
  }
}

class KeyScriptRunTest : public ::testing::Test {
 protected:
  // Runs the machine as a program that only polls would, until the script stops it.
  void Run(std::string_view text) {
    const ParsedScript script = ParseKeyScript(text);
    // A failed ASSERT leaves only this helper, not the test that called it. The runner is then
    // still null, so tests must assert stopped before they touch it.
    ASSERT_TRUE(script.ok()) << script.error;
    runner = std::make_unique<KeyScriptRunner>(machine, script.commands);
    runner->Start();
    try {
      // The limit keeps a script that never ends from hanging the test; stopped then stays false.
      for (int i = 0; i < 100'000; ++i) {
        Observe();
        machine.Idle();
      }
    } catch (const MachineStopped&) {
      stopped = true;
    }
  }
  // What the program would see at each poll.
  void Observe() {
    Regs regs;
    regs.set_ah(0x05);  // read without waiting
    machine.Interrupt(0x18, regs);
    // The shift state is noted in the same poll as the word, which shows whether a modifier was
    // still down when the program read the key.
    if (regs.bh() == 1) words.push_back({regs.ax, machine.keyboard().shift_state()});
    // Bits are gathered over all polls and not cleared, so a key held only briefly still shows
    // after the run.
    shift_seen |= machine.keyboard().shift_state();
    group7_seen |= machine.keyboard().key_group(7);
  }
  struct Seen {
    uint16_t word;
    uint8_t shift;
  };
  Machine machine;
  // Created in Run once the script has parsed. Declared after the machine, it is destroyed before
  // the machine it was given.
  std::unique_ptr<KeyScriptRunner> runner;
  std::vector<Seen> words;
  uint8_t shift_seen = 0;
  uint8_t group7_seen = 0;
  bool stopped = false;
};

// Each key lets its modifier go before the next one starts, so ESC arrives with no shift. The lock
// command takes no time, which is why the clock ends at four periods and not more.
TEST_F(KeyScriptRunTest, KeyWithModifierHoldsItForAFrame) {
  Run("key SHIFT+F1; key ESC; key A; lock CAPS on; key A");
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(runner->finished());
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].word, 0x8200);             // SHIFT+f1
  EXPECT_EQ(words[0].shift, Keyboard::kShift);  // still held when the program reads it
  EXPECT_EQ(words[1].word, 0x001B);
  EXPECT_EQ(words[1].shift, 0);
  EXPECT_EQ(words[2].word, 0x1D61);  // a
  EXPECT_EQ(words[3].word, 0x1D41);  // A with CAPS
  EXPECT_EQ(words[3].shift, Keyboard::kCaps);
  // Four keys held one frame each.
  EXPECT_EQ(machine.now_ns(), 4 * Machine::kVsyncPeriodNs);
  EXPECT_EQ(machine.keyboard().key_group(0x0E), 0);  // SHIFT let go
}

TEST_F(KeyScriptRunTest, HeldKeysShowInTheirGroupUntilReleased) {
  Run("down SHIFT; down DOWN; wait 5; up DOWN; up SHIFT; lock KANA on; wait 1");
  ASSERT_TRUE(stopped);
  ASSERT_EQ(words.size(), 1u);  // DOWN pressed once: one key word, no repeats
  EXPECT_EQ(words[0].word >> 8, 0x3D);
  // The down arrow is 0x3D = 7 * 8 + 5. Testing for equality also shows that no other key of group
  // 7 was ever seen down.
  EXPECT_EQ(group7_seen, 1 << 5);  // the down arrow's bit
  EXPECT_EQ(machine.keyboard().key_group(7), 0);
  EXPECT_EQ(machine.keyboard().shift_state(), Keyboard::kKana);
  // Only the waits cost time here, 5 + 1 periods; down, up and lock act at once.
  EXPECT_EQ(machine.now_ns(), 6 * Machine::kVsyncPeriodNs);
}

TEST_F(KeyScriptRunTest, WaitsAreVirtualTime) {
  Run("wait 250ms; wait 3");
  ASSERT_TRUE(stopped);
  // The two units simply add up, and the clock stands at exactly that sum when the run stops.
  EXPECT_EQ(machine.now_ns(), 250'000'000 + 3 * Machine::kVsyncPeriodNs);
}

// A failed shot stops the machine just as a finished script does, so failed() is what tells the
// two apart. The commands after it are not played: no word for A arrives.
TEST_F(KeyScriptRunTest, AShotThatCannotBeWrittenEndsTheRunWithAnError) {
  Run("wait 1; shot " + ::testing::TempDir() + "no/such/dir/x.png; key A");
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(runner->failed());
  EXPECT_NE(runner->error().find("no/such/dir/x.png"), std::string::npos);
  EXPECT_TRUE(words.empty());
}

TEST_F(KeyScriptRunTest, DumpHoldsPlanesPaletteAndLayers) {
  const std::string path = ::testing::TempDir() + "key_script_dump.bin";
  machine.memory().Write8(MakeFar(0xA800, 0), 0x81);
  // The last byte of the last plane, expected at offset 4 * 32,000 - 1 of the dump; with the first
  // byte of the first plane it pins both ends of the plane data.
  machine.memory().Write8(MakeFar(0xE000, 31'999), 0x7E);
  machine.ports().Out8(0xA8, 15);  // palette entry 15: green 1, red 2, blue 3
  machine.ports().Out8(0xAA, 1);
  machine.ports().Out8(0xAC, 2);
  machine.ports().Out8(0xAE, 3);
  machine.display().SetGraphicsLayer(true);
  machine.display().SetTextLayer(false);
  Run("dump " + path);
  ASSERT_TRUE(stopped);
  ASSERT_FALSE(runner->failed()) << runner->error();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Larger than the expected 128,000 + 48 + 2 = 128,050 bytes, so that extra data at the end of
  // the file would be read and fail the size check.
  std::vector<uint8_t> bytes(200'000);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  ASSERT_EQ(bytes.size(), 4u * 32'000 + 16 * 3 + 2);
  EXPECT_EQ(bytes[0], 0x81);
  EXPECT_EQ(bytes[4 * 32'000 - 1], 0x7E);
  const size_t palette = 4 * 32'000;
  // Three bytes for each entry, in the same order as the ports: green, red, blue. The values
  // differ, so a swap would show.
  EXPECT_EQ(bytes[palette + 15 * 3], 1);
  EXPECT_EQ(bytes[palette + 15 * 3 + 1], 2);
  EXPECT_EQ(bytes[palette + 15 * 3 + 2], 3);
  EXPECT_EQ(bytes[palette + 48], 1);  // graphics on
  EXPECT_EQ(bytes[palette + 49], 0);  // text off
}

}  // namespace
}  // namespace kavo
