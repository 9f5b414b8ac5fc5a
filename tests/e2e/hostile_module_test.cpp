// Whole-program runs with modules that misbehave: each run ends as its script says (the program
// quits on ESC, or the script's end stops it), with the misbehaviour reported a few times only.
#include "e2e/headless_harness.h"
#include "e2e/run_outputs.h"

#include <algorithm>
#include <fstream>

namespace kavo {
namespace {

struct Case {
  const char* name;
  const char* module;  // a variant of the MIDI module, from modules/
  int status;          // 0: quit with ESC; 2: stopped at the script's end (the keyboard is gone)
  const char* report;  // a part of the first report
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostileRunTest : public ::testing::TestWithParam<Case> {};

TEST_P(HostileRunTest, TheScriptEndsTheRun) {
  const Case& c = GetParam();
  const e2e::SongDirectory dir;
  const std::string module = std::string(c.module) + ".KMD";
  std::filesystem::copy_file(std::filesystem::path(KAVO_MODULE_DIR) / module,
                             dir.program() / module);
  std::ofstream(dir.program() / "KAVO.CFG", std::ios::binary)
      << "*MODULE\r\n"
      << module << "\r\n*" << module << "\r\n/L16\r\n";
  const std::vector<std::string> drives = {"--drive", "A=" + dir.program().string(), "--drive",
                                           "E=" + dir.songs().string()};
  // Play the first song for five seconds, then ESC twice: back to the Filer, and quit.
  ::testing::internal::CaptureStderr();
  const int status = e2e::RunHeadlessIn(
      dir.program().string(), dir.songs().string(),
      "wait 112; key TAB; wait 5; key RETURN; wait 280; key ESC; wait 20; key ESC; wait 100",
      drives);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, c.status) << errors;
  EXPECT_NE(errors.find(c.report), std::string::npos) << errors;
  EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 4) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, HostileRunTest,
    ::testing::Values(
        Case{"TickNeverReturns", "RUNTICK", 0, "84h (ModTick) failed"},
        Case{"TrackDisplayNeverReturns", "RUNTRACK", 0, "80h (ModGetTrackDisplay) failed"},
        Case{"KeyboardVectorAtFFFF", "BADKEYB", 2, "software interrupt 18h (AX 0100h) failed"},
        Case{"VectorTableFilled", "VECFILL", 2, "failed: invalid opcode in module code at 0000:"},
        Case{"StartNeverReturns", "RUNSTART", 1, "01h (ModStart) failed"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavo
