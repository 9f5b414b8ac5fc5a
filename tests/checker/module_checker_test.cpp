/*
 * Runs the module checker on good, faulty and unloadable module files and compares its status and
 * the wording of its report with what each file should give. Check is the path all tests take: it
 * fills in the options, lets CheckModule write into a string and returns status and report
 * together as a CheckRun. The tests then search that report, by plain text, by FAIL line or by
 * counting verdict words. The expected texts include the padding of the name column, so a change
 * to the report's wording or layout has to be made here as well.
 */
#include "checker/module_checker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavo {
namespace {

namespace fs = std::filesystem;

// A file of the host system, passed on in every run, also in those without a driver.
constexpr const char* kSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct CheckRun {
  int status = -1;
  std::string report;

  // Finds text anywhere in the report, whatever the verdict of its line, which is why WARN and
  // PASS lines are looked up with it.
  bool Has(std::string_view text) const { return report.find(text) != std::string::npos; }
  // A FAIL line holding text.
  bool HasFail(std::string_view text) const {
    // Goes line by line so that the verdict and the text must stand on the same line; a search of
    // the whole report could match a WARN line.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("FAIL ") && line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Counts only words at the start of a line, so "FAIL" inside a message is not taken for a
  // verdict. "FAIL a\nWARN no FAIL\n" gives 1 for FAIL.
  int Count(std::string_view word) const {
    int n = 0;
    for (size_t at = report.find(word); at != std::string::npos; at = report.find(word, at + 1)) {
      // The test for position 0 must come first, since there is no character before it to look at.
      // The comparison adds 0 or 1.
      n += at == 0 || report[at - 1] == '\n';
    }
    return n;
  }
};

// Without a song the option stays empty. Two seconds of play keep a run short while still giving
// the per-frame figures something to measure.
CheckRun Check(const std::string& file, CheckDriver driver, std::optional<std::string> song = {}) {
  ModuleCheckOptions options;
  options.module_file = file;
  options.driver = driver;
  options.soundfont = kSoundfont;
  options.song_file = std::move(song);
  options.play_seconds = 2.0;
  std::ostringstream out;
  CheckRun run;
  run.status = CheckModule(options, out);
  run.report = out.str();
  return run;
}

// The name of the fault is also the name of the module file, so a new row in the table needs a
// module built under that name.
std::string Broken(std::string_view fault) {
  return std::string(KAVO_BROKEN_MODULE_DIR) + "/" + std::string(fault) + ".KMD";
}
std::string Shipped(std::string_view name) {
  return std::string(KAVO_MODULE_DIR) + "/" + std::string(name);
}

// One fault per module, and the line of the report that names it.
struct FaultCase {
  const char* fault;
  std::vector<std::string> lines;  // each must appear as a FAIL line of the report
};

class BrokenModuleTest : public ::testing::TestWithParam<FaultCase> {};

// Asks for the failing status and for each listed text on some FAIL line. Further FAIL lines are
// accepted, and the report is attached to whatever goes wrong.
TEST_P(BrokenModuleTest, FailsForItsFault) {
  const FaultCase& c = GetParam();
  const CheckRun run = Check(Broken(c.fault), CheckDriver::kNone);
  SCOPED_TRACE(run.report);
  EXPECT_EQ(run.status, kCheckFailed);
  for (const std::string& line : c.lines) {
    EXPECT_TRUE(run.HasFail(line)) << line;
  }
}

// Texts stop short of addresses that may move, as after "module code at ", and a message can be
// given in two pieces around one. The pieces are searched for separately. The fault names become
// part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenModuleTest,
    ::testing::Values(
        FaultCase{"BAD_OFFSET",
                  {"ModStart             screenText1Offset 7000h: expected inside the kept "
                   "image, offsets 0004h-"}},
        FaultCase{"NO_NUL",
                  {"ModStart             infoTextOffset 018Bh: text not NUL-terminated within "
                   "the kept image (ends at 018Eh)"}},
        FaultCase{"LINE_COUNT_0", {"ModStart             lineCount 0, expected 1-16"}},
        FaultCase{"KEEPS_NO_DIRECTION",
                  {"ModGetTempoLoop      returned with the direction flag set; expected it clear"}},
        FaultCase{"WRITES_OUTSIDE",
                  {"ModKeyF8             wrote 1 bytes outside its image, its buffers and the "
                   "records it is given, first at 0000:0100 (the interrupt vector table)"}},
        FaultCase{"RUNAWAY",
                  {"ModTick              inside ModLoadAndPlay: expected a return, module code at ",
                   "did not return within 100000 instructions and was stopped; 0"}},
        FaultCase{"BAD_ELEMENT",
                  {"ModGetTrackDisplay   track 0: at 0000h: element 27h: decimal of width 7, "
                   "expected 0-5"}},
        FaultCase{"METERS_65", {"ModStart             meterChannelCount 65, expected at most 64"}},
        FaultCase{"GIVES_CODE_AWAY",
                  {"ModKeyF9             expected a return, module code halted at ",
                   "(module image +0191h): code past imageSize 018Dh, which the module gave "
                   "away"}},
        FaultCase{"WAITS_FOR_KEY",
                  {"ModKeyF7             kept on for 2 s of virtual time, waiting for a key"}},
        FaultCase{"SHARES_ITS_ENTRY",
                  {"ModLoadAndPlay       KVNOFILE.BRK: gave \"AX 0084h NO SUCH FILE\" with "
                   "ModFrame and ModTick arriving after 2 instructions, \"AX 0006h NO SUCH "
                   "FILE\" without"}}),
    [](const auto& info) { return std::string(info.param.fault); });

// The same module with no fault must pass, which shows that the failures in the table come from
// the faults and not from the base.
TEST(ModuleCheckerTest, TheFaultFreeBaseOfTheTablePassesWithoutWarnings) {
  const CheckRun run = Check(Broken("NONE"), CheckDriver::kNone);
  SCOPED_TRACE(run.report);
  EXPECT_EQ(run.status, kCheckPassed);
  EXPECT_EQ(run.Count("WARN"), 0);
  EXPECT_EQ(run.Count("FAIL"), 0);
}

TEST(ModuleCheckerTest, TheTemplatePassesWithoutWarningsAlsoWithASong) {
  for (const CheckDriver driver : {CheckDriver::kNone, CheckDriver::kMidi}) {
    const CheckRun run = Check(Shipped("TEMPLATE.KMD"), driver,
                               std::string(KAVO_TEST_SOURCE_DIR) + "/checker/PATTERN.KVP");
    SCOPED_TRACE(run.report);
    EXPECT_EQ(run.status, kCheckPassed);
    EXPECT_EQ(run.Count("WARN"), 0);
    // These lines show that the per-frame, configuration and information checks really ran; a
    // check left out would also give no WARN and no FAIL.
    EXPECT_TRUE(run.Has("instructions on average")) << "per-frame figures";
    EXPECT_TRUE(run.Has("PASS ModGetConfigItem     configuration items well formed"));
    EXPECT_TRUE(run.Has("PASS ModGetInfoLine       information lines well formed"));
  }
}

TEST(ModuleCheckerTest, TheMidiModulePassesWithItsDriverAndPlaysASong) {
  // The song makes the checker play through the driver, so a pass here covers a load that answers
  // AX 0000h and the frames after it.
  const CheckRun run = Check(Shipped("KAVOMIDI.KMD"), CheckDriver::kMidi,
                             std::string(KAVO_DATA_DIR) + "/ODETOJOY.MID");
  SCOPED_TRACE(run.report);
  EXPECT_EQ(run.status, kCheckPassed);
  EXPECT_EQ(run.Count("WARN"), 0);
  EXPECT_TRUE(run.Has("PASS ModLoadAndPlay       ODETOJOY.MID: AX 0000h (playing)"));
  EXPECT_TRUE(run.Has("frames of ODETOJOY.MID: per frame"));
}

// The test modules: a module without its driver is passed over, the hostile ones fail, each for
// its own reason.
TEST(ModuleCheckerTest, VerdictsOnTheTestModules) {
  // A driver that is not resident gives a WARN and still passes, whatever nonzero AX the probe
  // returned, 0001h or 1234h. The entries with 078F:0008 contain the segment the module was loaded
  // at, so they change when the checker's memory layout does. The text for VECFILL.KMD starts in
  // the middle of its line and leaves the number of bytes open.
  struct Case {
    const char* file;
    CheckDriver driver;
    int status;
    const char* line;
  } cases[] = {
      {"KAVOMIDI.KMD", CheckDriver::kNone, kCheckPassed,
       "WARN ModProbe             AX 0001h: the sound driver is not resident"},
      {"PING.KMD", CheckDriver::kNone, kCheckPassed,
       "WARN ModProbe             AX 1234h: the sound driver is not resident"},
      {"HOSTILE.KMD", CheckDriver::kNone, kCheckFailed,
       "FAIL ModProbe             expected a return, module code at "},
      {"LOOP.KMD", CheckDriver::kNone, kCheckFailed,
       "FAIL ModStart             lineCount 0, expected 1-16"},
      // Variants of the MIDI module, each with one fault.
      {"BADKEYB.KMD", CheckDriver::kMidi, kCheckFailed,
       "FAIL ModStart             wrote 4 bytes outside its image, its buffers and the records "
       "it is given, first at 0000:0060 (the interrupt vector table)"},
      {"VECFILL.KMD", CheckDriver::kMidi, kCheckFailed,
       "records it is given, first at 0000:0003 (the interrupt vector table)"},
      {"RUNSTART.KMD", CheckDriver::kMidi, kCheckFailed,
       "FAIL ModStart             expected a return, module code at 078F:0008 did not return"},
      {"RUNTICK.KMD", CheckDriver::kMidi, kCheckFailed,
       "FAIL ModTick              inside ModGetTitle: expected a return, module code at "
       "078F:0008 did not return within 100000 instructions"},
      {"RUNTRACK.KMD", CheckDriver::kMidi, kCheckFailed,
       "FAIL ModGetTrackDisplay   track 0: expected a return, module code at 078F:0008"},
      // Without its test double the bridge's interrupt does nothing: a module of zero fields.
      {"BRIDGE.KMD", CheckDriver::kNone, kCheckFailed,
       "FAIL ModStart             imageSize 0000h, expected 0001h-8000h"},
  };
  for (const Case& c : cases) {
    const CheckRun run = Check(Shipped(c.file), c.driver);
    SCOPED_TRACE(std::string(c.file) + "\n" + run.report);
    EXPECT_EQ(run.status, c.status);
    // Uses Has and not HasFail because the first two rows expect a WARN line.
    EXPECT_TRUE(run.Has(c.line)) << c.line;
  }
}

TEST(ModuleCheckerTest, AFileThatIsNoModuleCannotBeLoaded) {
  // The process id keeps test runs that go on at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("kavo-check-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Each file breaks one condition for loading. The strings with a NUL inside are given their
  // length of 7, or they would end at "2". LARGE.KMD is 5 + 32763 = 32768 bytes, and SHORT.KMD
  // ends before its entry point at offset 6.
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"LOWER.KMD", std::string("kavo2\0\xCB", 7), "magic \"kavo\" at 0000h, expected \"KAVO\""},
      {"THREE.KMD", std::string("KAVO3\0\xCB", 7), "version byte 33h at 0004h"},
      {"LARGE.KMD", "KAVO2" + std::string(32763, '\0'), "file of 32768 bytes"},
      {"SHORT.KMD", "KAVO2", "file of 5 bytes; the entry point is at offset 0006h"},
  };
  for (const Case& c : cases) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before Check opens the file.
    std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
    const CheckRun run = Check((dir / c.name).string(), CheckDriver::kNone);
    SCOPED_TRACE(run.report);
    // A file that cannot be loaded has a status of its own, apart from that of a module that loads
    // and then fails its checks.
    EXPECT_EQ(run.status, kCheckNotLoaded);
    EXPECT_TRUE(run.Has(std::string("FAIL image                ") + c.line)) << c.line;
  }
  // NONE.KMD was not created: a missing file gives the same status as one that is no module.
  EXPECT_EQ(Check((dir / "NONE.KMD").string(), CheckDriver::kNone).status, kCheckNotLoaded);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kavo
