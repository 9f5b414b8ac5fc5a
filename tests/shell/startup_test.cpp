// The program's start-up, main loop and shutdown, run whole on a fresh machine with the bridge
// module played by a test double.
#include "machine/machine.h"
#include "machine/pc98_keys.h"
#include "shell/app_state.h"
#include "shell/kavo_main.h"
#include "shell/program.h"
#include "support/fake_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdlib.h>
#include <string>

namespace kavo {
namespace {

constexpr std::string_view kBanner = "KAVO ｢KAVO｣ Ver.0.15a\r\n\r\n";
constexpr uint64_t kSecond = 1'000'000'000;

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavo-start-XXXXXX").string();
    root = mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "KAVO");
    std::filesystem::create_directories(root / "MUSIC");
    machine.dos().MapDrive(0, root);
    machine.dos().SetConsoleHook([this](std::string_view text) { console += text; });
    machine.dos().SetupProgram("A:\\KAVO\\KAVO.EXE");
    AttachMachine(&machine);
    fake.emplace(machine);
  }
  ~StartupTest() override {
    AttachMachine(nullptr);
    std::filesystem::remove_all(root);
  }

  void WriteConfig(std::string_view text) {
    std::ofstream(root / "KAVO" / "KAVO.CFG", std::ios::binary).write(text.data(), text.size());
  }
  void CopyBridge() {
    std::filesystem::copy_file(std::filesystem::path(KAVO_MODULE_DIR) / "BRIDGE.KMD",
                               root / "KAVO" / "BRIDGE.KMD");
  }
  // Presses ESC at a virtual time, which ends the program from the play screen.
  void EscapeAt(uint64_t time_ns) {
    machine.At(time_ns, [this] { machine.keyboard().PushKey(0x001B); });
  }
  int Run() { return KavoMain(); }

  Machine machine;
  std::filesystem::path root;
  std::string console;
  std::optional<testing::FakeModule> fake;
};

TEST_F(StartupTest, FailuresPrintTheirMessageFreeEverythingAndExitZero) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    bool bridge;
    uint16_t probe;
    unsigned failing_allocation;  // 0: none
    std::string message;
    std::string report;  // part of the one English line that goes with it
  };
  const std::string modules = "*MODULE\r\nBRIDGE.KMD\r\n";
  const Case cases[] = {
      {"no configuration file", std::nullopt, true, 0, 0, "KAVO.CFG がオープンできません。\r\n",
       "cannot open the configuration file A:\\KAVO\\KAVO.CFG ("},
      {"no module section", "*OPTION\r\n/T50\r\n", true, 0, 0, "\r\n", "has no *MODULE section"},
      {"module missing", "*MODULE\r\nNOPE.KMD\r\nBRIDGE.KMD\r\n", true, 0, 0,
       "モジュールの登録がされていません。:NOPE.KMD\r\n",
       "cannot load the driver module A:\\KAVO\\NOPE.KMD ("},
      {"probe rejects", modules, true, 1, 0,
       "登録されているモジュールに対応した音源ドライバーが常駐していません。\r\n",
       "no module found its sound driver resident (tried BRIDGE.KMD in A:\\KAVO\\ ("},
      {"empty module section", "*MODULE\r\n*OPTION\r\n", true, 0, 0,
       "登録されているモジュールに対応した音源ドライバーが常駐していません。\r\n",
       "lists no module"},
      {"first core block", modules, true, 0, 1, "メモリの確保ができません。\r\n",
       "the program's own blocks do not fit"},
      {"second core block", modules, true, 0, 2, "メモリの確保ができません。\r\n",
       "the program's own blocks do not fit"},
      {"third core block", modules, true, 0, 3, "メモリの確保ができません。\r\n",
       "the program's own blocks do not fit"},
      {"module buffer", modules, true, 0, 4, "メモリの確保ができません。\r\n",
       "image of 2048 bytes and work buffers of 0, 0 and 0 bytes do not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    std::filesystem::remove_all(root / "KAVO");
    std::filesystem::create_directories(root / "KAVO");
    if (c.config) WriteConfig(*c.config);
    if (c.bridge) CopyBridge();
    m.dos().MapDrive(0, root);
    std::string out;
    m.dos().SetConsoleHook([&out](std::string_view text) { out += text; });
    m.dos().SetupProgram("A:\\KAVO\\KAVO.EXE");
    AttachMachine(&m);
    testing::FakeModule module(m);
    module.probe_result = c.probe;
    if (c.failing_allocation) m.heap().FailAllocation(c.failing_allocation);
    EXPECT_EQ(KavoMain(), 0);
    EXPECT_EQ(out, std::string(kBanner) + c.message);
    ASSERT_EQ(m.reports().size(), 1u);
    EXPECT_EQ(m.reports()[0].rfind("start-up failed: ", 0), 0u) << m.reports()[0];
    EXPECT_NE(m.reports()[0].find(c.report), std::string::npos) << m.reports()[0];
    EXPECT_EQ(m.dos().exit_status(), std::optional<uint8_t>(0));
    EXPECT_EQ(m.heap().BlockCount(), 0u);
    EXPECT_EQ(module.Count(kModStart), c.failing_allocation == 4 ? 1 : 0);
    EXPECT_EQ(module.Count(kModEnd), 0);  // never ended after a failed start
  }
}

TEST_F(StartupTest, AModuleThatFailsToStartEndsTheProgramWithStatusOne) {
  WriteConfig("*MODULE\r\nBRIDGE.KMD\r\n");
  CopyBridge();
  machine.SetReportHook([](const std::string&) {});
  machine.cpu().set_budget(100'000);
  // The start never returns: its RETF becomes JMP $ while the fake runs.
  fake->intercept = [this](Regs& regs) {
    if (regs.al() != 0x01) return false;
    machine.memory().Write16(MakeFar(App().moduleImage.seg, 8), 0xFEEB);
    return true;
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(console, std::string(kBanner) + "モジュールの起動に失敗しました。\r\n");
  EXPECT_EQ(machine.dos().exit_status(), std::optional<uint8_t>(1));
  EXPECT_EQ(machine.heap().BlockCount(), 0u);
  EXPECT_EQ(fake->Count(0x02), 0);
  ASSERT_FALSE(machine.reports().empty());
  EXPECT_NE(machine.reports().front().find("01h (ModStart)"), std::string::npos);
}

TEST_F(StartupTest, RunsAndShutsDownInOrder) {
  WriteConfig("*MODULE\r\nBRIDGE.KMD\r\n");
  CopyBridge();
  const FarPtr vsync_default = machine.GetVector(0x0A);
  const FarPtr clock_default = machine.GetVector(0x15);
  bool handlers_gone_at_end = false;
  int frames_at_start = -1;
  fake->intercept = [&](Regs& regs) {
    if (regs.al() == kModStart) frames_at_start = fake->Count(kModFrame);
    if (regs.al() == kModEnd) {
      handlers_gone_at_end =
          machine.GetVector(0x0A) == vsync_default && machine.GetVector(0x15) == clock_default;
    }
    return false;
  };
  EscapeAt(2 * kSecond);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(frames_at_start, 0);  // no per-frame calls before the handlers are installed
  ASSERT_GE(fake->events.size(), 3u);
  EXPECT_EQ(fake->events.front(), "probe");
  EXPECT_EQ(fake->events[1], "start");
  EXPECT_EQ(fake->events.back(), "end");
  EXPECT_TRUE(handlers_gone_at_end);
  // About 56 frames a second for two seconds plus the fades; 120 ticks a second.
  EXPECT_GT(fake->Count(kModFrame), 100);
  EXPECT_GT(fake->Count(kModTick), 200);
  EXPECT_EQ(machine.heap().BlockCount(), 0u);
  EXPECT_TRUE(machine.display().text_layer_on());
  EXPECT_FALSE(machine.display().graphics_layer_on());
}

TEST_F(StartupTest, TextSectionKeepsTheTextLayerOn) {
  for (const bool with_text : {false, true}) {
    SCOPED_TRACE(with_text ? "*TEXT" : "no *TEXT");
    Machine m;
    WriteConfig(std::string("*MODULE\r\nBRIDGE.KMD\r\n") + (with_text ? "*text ; keep\r\n" : ""));
    if (!std::filesystem::exists(root / "KAVO" / "BRIDGE.KMD")) CopyBridge();
    m.dos().MapDrive(0, root);
    m.dos().SetConsoleHook([](std::string_view) {});
    m.dos().SetupProgram("A:\\KAVO\\KAVO.EXE");
    AttachMachine(&m);
    testing::FakeModule module(m);
    std::optional<bool> text_while_running;
    m.At(kSecond, [&] {
      text_while_running = m.display().text_layer_on();
      m.keyboard().PushKey(0x001B);
    });
    EXPECT_EQ(KavoMain(), 0);
    EXPECT_EQ(text_while_running, std::optional<bool>(with_text));
    EXPECT_TRUE(m.display().text_layer_on());
  }
}

TEST_F(StartupTest, FindsItsOwnDirectoryAndReturnsToTheStartDirectory) {
  WriteConfig("*MODULE\r\nBRIDGE.KMD\r\n");
  CopyBridge();
  machine.dos().SetCurrentDirectory(0, "\\MUSIC");
  EscapeAt(kSecond);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(fake->Count(kModEnd), 1);
  EXPECT_EQ(machine.dos().CurrentDirectory(0), std::optional<std::string>("MUSIC"));
}

TEST_F(StartupTest, ScreenSixEndsTheProgramWithAFullShutdown) {
  WriteConfig("*MODULE\r\nBRIDGE.KMD\r\n");
  CopyBridge();
  machine.At(kSecond, [] { App().screen = 6; });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(fake->Count(kModEnd), 1);
  EXPECT_EQ(machine.heap().BlockCount(), 0u);
}

}  // namespace
}  // namespace kavo
