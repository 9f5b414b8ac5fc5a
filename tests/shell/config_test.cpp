// The configuration file: sections, lines, options, palette slots and per-module options.
#include "shell/config.h"

#include "pc98/graphics_screen.h"
#include "shell/app_state.h"
#include "shell/dos_calls.h"
#include "support/fake_module.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kavo {
namespace {

class ConfigTest : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    ResetPaletteTable();
    fake.emplace(machine);
  }
  // Writes KAVO.CFG with a module section first and reads it.
  int Read(const std::string& rest, const std::string& module = "BRIDGE.KMD") {
    if (!std::filesystem::exists(program_dir / module)) CopyModule(module);
    WriteFile("KAVO.CFG", "*MODULE\r\n" + module + "\r\n" + rest);
    return ReadConfiguration();
  }
  std::optional<testing::FakeModule> fake;
};

TEST_F(ConfigTest, Options) {
  struct Case {
    const char* name;
    std::string lines;
    uint16_t flags;
    uint16_t brightness;
  };
  const Case cases[] = {
      {"none", "", 0, 100},
      {"lower-case section with blanks and a comment", "*option  ; the options\r\n/c\r\n-D\r\n",
       0x03, 100},
      {"G and M", "*OPTION\r\n/G\r\n/m\r\n", 0x14, 100},
      {"T3 rises to 5", "*OPTION\r\n/T3\r\n", 0, 5},
      {"T250 falls to 100", "*OPTION\r\n/T250\r\n", 0, 100},
      {"T-1 is 100 as an unsigned value", "*OPTION\r\n/T-1\r\n", 0, 100},
      {"a blank between letter and number", "*OPTION\r\n/T 40\r\n", 0, 40},
      {"T50 without a leading character is letter 5", "*OPTION\r\nT50\r\n", 0, 100},
      {"unknown letters", "*OPTION\r\n/Q\r\n/Z9\r\n", 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Read(c.lines), 0);
    EXPECT_EQ(App().optionFlags, c.flags);
    EXPECT_EQ(App().brightness, c.brightness);
  }
}

TEST_F(ConfigTest, FlatOptionSelectsTheFlatNoteNames) {
  ASSERT_EQ(Read(""), 0);
  EXPECT_EQ(machine.memory().ReadString(App().noteNames[1]), "c\xEB");
  ASSERT_EQ(Read("*OPTION\r\n/F\r\n"), 0);
  EXPECT_EQ(machine.memory().ReadString(App().noteNames[1]), "d\xEC");
  EXPECT_EQ(machine.memory().ReadString(App().noteNames[0]), "c ");
}

TEST_F(ConfigTest, PaletteSlots) {
  ASSERT_EQ(Read("*PALETTE\r\n1,15,0,0\r\n9,1,2,3\r\n0,1,2,3\r\n2,1,2,3\r\n2,4,5,6\r\n"), 0);
  EXPECT_EQ(PaletteTable[1], (PaletteEntry{15, 0, 0}));
  EXPECT_EQ(PaletteTable[15], (PaletteEntry{15, 0, 0}));
  EXPECT_EQ(PaletteTable[13], (PaletteEntry{4, 5, 6}));  // the later line wins
  for (int i : {0, 3, 4, 5, 6, 9, 12}) EXPECT_EQ(PaletteTable[i], kDefaultPaletteTable[i]) << i;
}

TEST_F(ConfigTest, PerModuleOptionsReachVersionTwoModulesOnly) {
  // The bridge module is version 2; a copy with version digit '1' is the same code.
  std::string image;
  {
    std::ifstream in(std::filesystem::path(KAVO_MODULE_DIR) / "BRIDGE.KMD", std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), {});
  }
  image[4] = '1';
  WriteFile("BRIDGE1.KMD", image);
  for (const std::string module : {"BRIDGE.KMD", "BRIDGE1.KMD"}) {
    SCOPED_TRACE(module);
    fake->calls.clear();
    ASSERT_EQ(Read("*" + module + "\r\n/x 300\r\nq5\r\n-a7\r\n", module), 0);
    std::vector<testing::FakeModule::Call> options;
    for (const auto& call : fake->calls) {
      if (call.code == kModSetOption) options.push_back(call);
    }
    if (module == "BRIDGE.KMD") {
      ASSERT_EQ(options.size(), 2u);
      EXPECT_EQ(options[0].argument, 23);
      EXPECT_EQ(options[0].dx, 300);
      EXPECT_EQ(options[1].argument, 0);
      EXPECT_EQ(options[1].dx, 7);
    } else {
      EXPECT_TRUE(options.empty());
    }
  }
}

TEST_F(ConfigTest, LogicalLines) {
  // 90 significant characters: the first 80, one lost, then the last 9. Blanks, CR and TAB are
  // dropped; a semicolon starts a comment; empty lines are skipped.
  const std::string ninety = std::string(80, 'A') + "X" + std::string(9, 'B');
  WriteFile("KAVO.CFG", ninety + "\r\n \t\r\n; only a comment\r\nab c;comment\nlast");
  machine.memory().WriteString(AppField(&AppState::pathBuf), "A:\\KAVO.CFG");
  const int handle = DosOpen(AppField(&AppState::pathBuf), kDosRead);
  ASSERT_GE(handle, 0);
  const FarPtr buffer = AppField(&AppState::pathBuf);
  std::vector<std::string> lines;
  while (ReadConfigLine(buffer, 80, handle) == 0)
    lines.push_back(machine.memory().ReadString(buffer));
  EXPECT_EQ(machine.memory().ReadString(buffer), "");
  const std::vector<std::string> expected = {std::string(80, 'A'), std::string(9, 'B'), "abc",
                                             "last"};
  EXPECT_EQ(lines, expected);
  DosClose(handle);
}

}  // namespace
}  // namespace kavo
