#include "module/loader.h"

#include "module/call_gate.h"
#include "support/program_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kavo {
namespace {

// A module file of the given size: header, `mov ax, result; retf` at offset 6, then a pattern
// that differs at every offset.
std::string ModuleFile(size_t size, std::string_view header = "KAVO2", uint16_t result = 0) {
  std::string file(header);
  file += '\0';
  file += {'\xB8', static_cast<char>(result), static_cast<char>(result >> 8), '\xCB'};
  while (file.size() < size) file += static_cast<char>(file.size() * 7 + 3);
  file.resize(size);
  return file;
}

class LoaderTest : public testing::ProgramFixture {
 protected:
  FarPtr Image() const { return MakeFar(ModuleEntry().seg, 0); }
  // True when file byte N lies at offset N of the image segment, for N from 4 on.
  bool PlacedAsFile(const std::string& file) {
    for (size_t n = 4; n < file.size(); ++n) {
      if (machine.memory().Read8(Image() + static_cast<uint16_t>(n)) !=
          static_cast<uint8_t>(file[n])) {
        return false;
      }
    }
    return true;
  }
};

TEST_F(LoaderTest, AcceptsAndRejectsFiles) {
  struct Case {
    std::string_view name;
    std::string file;
    int result;
    uint8_t version;  // moduleVersion afterwards; 0: not reached
  };
  const Case cases[] = {
      {"largest file", ModuleFile(32767), 0, 2},
      {"one byte too large", ModuleFile(32768), -1, 0},
      {"version 1", ModuleFile(100, "KAVO1"), 0, 1},
      {"version 3", ModuleFile(100, "KAVO3"), -1, 3},
      {"version 0", ModuleFile(100, "KAVO0"), -1, 0},
      {"lower-case magic", ModuleFile(100, "kavo2"), -1, 0},
      {"header only", "KAVO2", 0, 2},
      {"shorter than the magic", "KAV", -1, 0},
      {"empty", "", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A good module first, so that a short file cannot pass on its bytes.
    WriteFile("GOOD.KMD", ModuleFile(200));
    ASSERT_EQ(LoadModule("GOOD.KMD"), 0);
    App().moduleVersion = 0;
    WriteFile("TEST.KMD", c.file);
    EXPECT_EQ(LoadModule("TEST.KMD"), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(PlacedAsFile(c.file));
      EXPECT_EQ(App().moduleVersion, c.version);
    } else if (c.version != 0) {
      EXPECT_EQ(App().moduleVersion, c.version);
    }
  }
}

TEST_F(LoaderTest, MissingFileIsRejectedAndPathIsRecorded) {
  EXPECT_EQ(LoadModule("NONE.KMD"), -1);
  EXPECT_EQ(machine.memory().ReadString(AppField(&AppState::modulePath)), "A:\\NONE.KMD");
  // The entry comes from machine memory as the configuration file leaves it.
  WriteFile("SUB.KMD", ModuleFile(64));
  machine.memory().WriteString(AppField(&AppState::pathBuf), "SUB.KMD");
  EXPECT_EQ(LoadModule(AppField(&AppState::pathBuf)), 0);
  EXPECT_EQ(machine.memory().ReadString(AppField(&AppState::modulePath)), "A:\\SUB.KMD");
}

TEST_F(LoaderTest, ReadFileIntoResults) {
  const FarPtr buffer = App().moduleImage;
  const FarPtr path = AppField(&AppState::pathBuf);
  struct Case {
    std::string_view name;
    size_t size;
    uint8_t limit;
    int result;
  };
  const Case cases[] = {
      {"within the limit", 1023, 1, kReadOk},
      {"at the limit", 1024, 1, kReadTooLarge},
      {"no limit", 30000, kReadNoLimit, kReadOk},
      {"no limit, 64 KiB", 65536, kReadNoLimit, kReadIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    WriteFile("DATA.BIN", std::string(c.size, 'x'));
    machine.memory().WriteString(path, "A:\\DATA.BIN");
    EXPECT_EQ(ReadFileInto(path, buffer, c.limit), c.result);
  }
  machine.memory().WriteString(path, "A:\\MISSING.BIN");
  EXPECT_EQ(ReadFileInto(path, buffer, 32), kReadCannotOpen);
}

TEST_F(LoaderTest, SecondModuleTakesTheSameSegmentAsARejectedFirst) {
  const FarPtr entry = ModuleEntry();
  const std::string first = ModuleFile(3000, "KAVO2", 1);  // probe answers 1: rejected
  const std::string second = ModuleFile(1000, "KAVO1", 0);
  WriteFile("FIRST.KMD", first);
  WriteFile("SECOND.KMD", second);
  ASSERT_EQ(LoadModule("FIRST.KMD"), 0);
  EXPECT_EQ(ModProbe(), 1);
  ASSERT_EQ(LoadModule("SECOND.KMD"), 0);
  EXPECT_EQ(ModuleEntry(), entry);
  EXPECT_TRUE(PlacedAsFile(second));
  // Nothing of the first file is left beyond the second one.
  EXPECT_EQ(machine.memory().Read8(Image() + 1500), 0);
  EXPECT_EQ(ModProbe(), 0);
  EXPECT_EQ(App().moduleVersion, 1);
}

}  // namespace
}  // namespace kavo
