/*
 * Runs the launcher in process against real directories, FIFOs and devices. Some tests call
 * SetUpDrives on a Machine of their own and read the drive table back; the rest go through the
 * fixture's Launch, which turns a list of strings into an argv for RunLauncher and passes a small
 * program to run. What they check is the exit status, the text captured from stdout or stderr, a
 * file written, or what the program saw while it ran. The current directory and the environment
 * belong to the whole process, so a test that changes them affects the ones after it unless they
 * are put back.
 */
#include "frontend/launcher.h"

#include "e2e/standin_program.h"
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {
namespace {

namespace fs = std::filesystem;

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so two tests never share a tree.
    root =
        fs::path(::testing::TempDir()) /
        ("launcher_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An earlier run may have left its tree behind, and mkfifo fails on a name that exists.
    fs::remove_all(root);
    fs::create_directories(root / "prog");
    fs::create_directories(root / "music" / "fm");
    // Taken before the test body runs, since many tests move to another directory to choose where
    // the launcher starts.
    saved_cwd = fs::current_path();
  }
  // gtest calls this after a failed ASSERT as well, so the next test starts from the old directory
  // either way.
  void TearDown() override { fs::current_path(saved_cwd); }

  // Each run keeps its state apart, so that none takes up where another left off.
  int Launch(std::vector<std::string> args, const ProgramEntry& program) {
    ::setenv("XDG_STATE_HOME", (root / ("state" + std::to_string(++launches))).c_str(), 1);
    args.insert(args.begin(), "kavo");
    // The pointers are taken only once args is complete: an insert moves the strings and would
    // leave earlier pointers dangling.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return RunLauncher(static_cast<int>(argv.size()), argv.data(), program);
  }

  fs::path root;
  fs::path saved_cwd;
  // Numbers the state directories within one test: state1, state2 and so on.
  int launches = 0;
};

TEST_F(LauncherTest, DrivesAndStartDirectory) {
  Machine machine;
  LauncherOptions options;
  options.drives = {{'C', (root / "music").string()}, {'B', ""}};
  ASSERT_EQ(SetUpDrives(machine, options, (root / "prog").string(), (root / "music/fm").string()),
            "");
  // Drives count from 0 for A:, so 2 is C:.
  EXPECT_EQ(machine.dos().default_drive(), 2);
  // The path comes back in upper case, without the letter or a leading backslash.
  EXPECT_EQ(machine.dos().CurrentDirectory(2), "FM");
  EXPECT_TRUE(machine.dos().IsDriveMapped(1));  // B: exists, not ready
  // The program directory is on no given drive: it gets the first free letter, A:.
  EXPECT_EQ(machine.dos().DosPathOf(root / "prog"), "A:\\");
}

TEST_F(LauncherTest, DefaultDrivesReachEveryDirectory) {
  Machine machine;
  ASSERT_EQ(SetUpDrives(machine, {}, (root / "prog").string(), (root / "music").string()), "");
  EXPECT_EQ(machine.dos().DosPathOf(root / "prog"), "A:\\");
  // Which letter this is depends on where the temporary directory lies, so the test asks for the
  // path and derives the drive from it: "C:\..." would give 'C' - 'A' = 2.
  const std::optional<std::string> start = machine.dos().DosPathOf(root / "music");
  ASSERT_TRUE(start);
  EXPECT_EQ(machine.dos().default_drive(), (*start)[0] - 'A');
}

TEST_F(LauncherTest, StartDirectoryOnNoGivenDriveGetsAFreeLetter) {
  Machine machine;
  LauncherOptions options;
  // A: and C: are taken, which leaves a gap at B: to be filled before D:.
  options.drives = {{'A', (root / "prog").string()}, {'C', (root / "music").string()}};
  fs::create_directories(root / "elsewhere" / "songs");
  ASSERT_EQ(
      SetUpDrives(machine, options, (root / "prog").string(), (root / "elsewhere").string(),
                  {(root / "elsewhere" / "songs").string(), (root / "music" / "fm").string()}),
      "");
  // B: is the first free letter; the start directory is its root. The other directories are
  // already reachable (songs through B:, fm through C:) and take no letter.
  EXPECT_EQ(machine.dos().DosPathOf(root / "elsewhere"), "B:\\");
  EXPECT_EQ(machine.dos().default_drive(), 1);
  EXPECT_EQ(machine.dos().DosPathOf(root / "elsewhere" / "songs"), "B:\\SONGS");
  // Drive 3 is D:, the letter that songs or fm would have got had either taken one.
  EXPECT_FALSE(machine.dos().IsDriveMapped(3));
}

TEST_F(LauncherTest, SetUpFailuresAreExplained) {
  LauncherOptions options;
  Machine other;
  options.drives = {{'C', (root / "missing").string()}};
  // SetUpDrives returns its error as text, and an empty string on success. Only the start of the
  // message is compared.
  EXPECT_NE(SetUpDrives(other, options, (root / "prog").string(), (root / "music").string())
                .find("cannot map drive C:"),
            std::string::npos);
}

TEST_F(LauncherTest, ExitStatusIsTheProgramsOrTwoWhenTheScriptEndsFirst) {
  fs::current_path(root / "music");
  const std::vector<std::string> base = {"--headless", "--program-dir", (root / "prog").string(),
                                         "--drive", "C=" + (root / "music").string()};
  // Works on a copy of base, so no launch sees the options of the one before.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The stand-in ends on ESC with the number of keys it drew.
  EXPECT_EQ(
      Launch(with({"--script", "key A; key B; key ESC; wait 10"}), [] { return standin::Run(); }),
      2);
  EXPECT_EQ(Launch(with({"--script", "key A; key B; wait 10"}), [] { return standin::Run(); }), 2);
  // The program returns at once, before the script is over, and its status passes through
  // unchanged.
  EXPECT_EQ(Launch(with({"--script", "key A; wait 2"}), [] { return 7; }), 7);
  // The program would return 0, so a 1 here and below can only come from the launcher refusing to
  // start.
  EXPECT_EQ(Launch(with({"--script", "key NOPE"}), [] { return 0; }), 1);
  EXPECT_EQ(Launch(with({"--scale", "x"}), [] { return 0; }), 1);
  EXPECT_EQ(Launch({"--headless", "--program-dir", (root / "none").string()}, [] { return 0; }), 1);
  EXPECT_EQ(Launch({"--script", "wait 1"}, [] { return 0; }), 1);  // scripts are headless
  EXPECT_EQ(Launch({"--real-time"}, [] { return 0; }), 1);         // and so is this
}

// Each is a clear message on the terminal and exit status 1, at once: no file named is read
// without end or waited on.
TEST_F(LauncherTest, OptionsThatCannotWorkAreRefused) {
  fs::current_path(root / "music");
  const std::string fifo = (root / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path noise = root / "noise.conf";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before any
  // launch reads the file. The 200 letters make the value long enough to be cut.
  std::ofstream(noise, std::ios::binary) << "scale = \x1b[2J\xff\xfe" << std::string(200, 'x');
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"a WAV file on a full device",
       {"--wav", "/dev/full"},
       "cannot write /dev/full: is a device"},
      {"a WAV file on a FIFO", {"--wav", fifo}, "cannot write " + fifo + ": is a FIFO"},
      {"a directory as settings file",
       {"--config", (root / "music").string()},
       "cannot read the settings file"},
      {"a FIFO as settings file", {"--config", fifo}, ": is a FIFO"},
      {"an endless device as settings file", {"--config", "/dev/zero"}, ": is a device"},
      {"no settings file name", {"--config", ""}, "--config needs a file name"},
      {"a FIFO as script file", {"--script-file", fifo}, "cannot read the script file"},
      {"an endless device as script file", {"--script-file", "/dev/zero"}, ": is a device"},
      {"a FIFO as soundfont", {"--soundfont", fifo}, "soundfont " + fifo + ": is a FIFO"},
      {"a FIFO to play", {fifo}, fifo + ": is a FIFO"},
      // Control bytes and bytes that are not UTF-8 are shown escaped, and a long value cut.
      {"a settings line of raw bytes",
       {"--config", noise.string()},
       ":1: scale needs a whole number from 1 to 16: \"\\x1B[2J\\xFF\\xFExxx"},
      {"a bad key name", {"--key", "junk=junk"}, "junk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--headless", "--program-dir", (root / "prog").string(),
                                     "--drive", "C=" + (root / "music").string()};
    // A case puts its option first, so front() tells which ones bring a script of their own; those
    // get no second one.
    if (c.args.front() != "--script-file") args.insert(args.end(), {"--script", "wait 2"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Launch(args, [] { return 0; }), 1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    // The escaped form spells the byte out as the characters \x1B, so a raw ESC anywhere in the
    // output means that something was printed unescaped.
    EXPECT_EQ(errors.find('\x1b'), std::string::npos);
    EXPECT_EQ(errors.find('\xff'), std::string::npos);
    // Bounds everything written to stderr, not just the part matched above.
    EXPECT_LT(errors.size(), 300u) << errors;
  }
}

// The window reads the user's settings file unasked: one that is a FIFO stops the start with a
// message instead of waiting for a writer.
TEST_F(LauncherTest, DefaultSettingsFileThatIsAFifoIsRefused) {
  fs::create_directories(root / "xdg" / "kavo");
  ASSERT_EQ(::mkfifo((root / "xdg" / "kavo" / "kavo.conf").c_str(), 0600), 0);
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied, because setenv may invalidate the pointer from getenv. An empty optional keeps "not
  // set" apart from "set to nothing", which need different restoring.
  const std::optional<std::string> was = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
  testing::internal::CaptureStderr();
  // No --headless here: it is the window's start that looks for this file.
  const int status = Launch({"--program-dir", (root / "prog").string()}, [] { return 0; });
  const std::string errors = testing::internal::GetCapturedStderr();
  // Restored before the checks, so that later tests do not inherit a settings directory with a
  // FIFO in it.
  if (was) {
    ::setenv("XDG_CONFIG_HOME", was->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  EXPECT_EQ(status, 1);
  EXPECT_NE(errors.find("kavo.conf: is a FIFO"), std::string::npos) << errors;
}

// The module checker names what the file is.
TEST_F(LauncherTest, CheckModuleSaysWhatTheFileIs) {
  const std::string fifo = (root / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A module that exists, so that in the last two cases the soundfont or the song is what fails.
  const std::string module = std::string(KAVO_MODULE_DIR) + "/TEMPLATE.KMD";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string report;
  } cases[] = {
      {"a FIFO", {"--check-module", fifo}, 2, "cannot read " + fifo + ": is a FIFO"},
      {"an endless device", {"--check-module", "/dev/zero"}, 2, "/dev/zero: is a device"},
      {"a directory",
       {"--check-module", root.string()},
       2,
       "cannot read " + root.string() + ": is a directory"},
      {"a FIFO as soundfont",
       {"--check-module", module, "--soundfont", fifo},
       2,
       "cannot load the soundfont " + fifo + ": is a FIFO"},
      {"a FIFO as song",
       {"--check-module", module, "--song", fifo},
       2,
       "cannot read the song " + fifo + ": is a FIFO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    // The checker's failures give status 2 and go to stdout, where the launcher's refusals above
    // give 1 and go to stderr.
    EXPECT_EQ(Launch(c.args, [] { return 0; }), c.status);
    const std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find(c.report), std::string::npos) << report;
  }
}

TEST_F(LauncherTest, ProgramStartsInTheCurrentDirectory) {
  fs::current_path(root / "music" / "fm");
  std::string start_dir;
  // Not a valid drive, so the check below fails if the program never ran.
  int drive = -1;
  const int status = Launch({"--headless", "--program-dir", (root / "prog").string(), "--drive",
                             "C=" + (root / "music").string()},
                            [&] {
                              Machine& m = TheMachine();
                              drive = m.dos().default_drive();
                              start_dir = m.dos().CurrentDirectory(drive).value_or("?");
                              return 3;
                            });
  // 3 is neither the launcher's refusal (1) nor its script end (2), so it must be the program's
  // return value.
  EXPECT_EQ(status, 3);
  EXPECT_EQ(drive, 2);
  EXPECT_EQ(start_dir, "FM");
}

TEST_F(LauncherTest, CurrentDirectoryOnNoGivenDriveGetsAFreeLetterAndIsTheStart) {
  // As with "drive = C=$HOME/music" in the settings and KAVO started from elsewhere.
  fs::create_directories(root / "home");
  fs::current_path(root / "home");
  std::string start;
  const int status = Launch({"--headless", "--program-dir", (root / "prog").string(), "--drive",
                             "C=" + (root / "music").string()},
                            [&] {
                              Dos& dos = TheMachine().dos();
                              start = std::string(1, static_cast<char>('A' + dos.default_drive()));
                              // At the root of a drive the current directory is an empty string,
                              // which leaves just "B:\"; "?" would show that the drive has none.
                              start +=
                                  ":\\" + dos.CurrentDirectory(dos.default_drive()).value_or("?");
                              return 3;
                            });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(start, "B:\\");  // A: went to the program directory
}

TEST_F(LauncherTest, WavHoldsTheTestToneForTheVirtualTimeRun) {
  fs::current_path(root / "music");
  const std::string wav = (root / "tone.wav").string();
  // Idles until the script ends after one virtual second.
  EXPECT_EQ(Launch({"--headless", "--program-dir", (root / "prog").string(), "--drive",
                    "C=" + (root / "music").string(), "--test-tone", "1000", "--wav", wav,
                    "--script", "wait 1000ms"},
                   [] { return standin::Run(true); }),
            2);
  std::ifstream in(wav, std::ios::binary);
  // The empty braces make the end-of-stream iterator. Stream-buffer iterators read raw bytes and
  // skip no whitespace.
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  // 44 bytes is the header of a plain PCM WAV file. A shorter file must stop the test here, as the
  // unsigned subtraction below would wrap.
  ASSERT_GE(b.size(), 44u);
  // A frame is two 16-bit samples, 4 bytes, so one second is 192,000 bytes after the header.
  const size_t frames = (b.size() - 44) / 4;
  // The run stops at the first poll after the script: within one frame of a second.
  EXPECT_GE(frames, 48'000u);
  // 48,000 / 56 is 857 in whole numbers, so the limit is 48,858 sound frames.
  EXPECT_LE(frames, 48'000u + 48'000 / 56 + 1);
  int rising = 0;
  int16_t previous = 0;
  // Just the first second is counted, so the extra frames allowed above cannot add crossings.
  for (size_t i = 0; i < 48'000; ++i) {
    // Samples are little-endian with the left channel first. The bytes FF FF give 65,535, which
    // the cast turns into -1; without it no sample would be negative.
    const auto left = static_cast<int16_t>(b[44 + 4 * i] | b[45 + 4 * i] << 8);
    if (previous < 0 && left >= 0) ++rising;
    previous = left;
  }
  // One off is allowed because a tone that starts right on a rise shows 999 crossings within the
  // second: the first has no negative sample before it.
  EXPECT_NEAR(rising, 1000, 1);
}

TEST_F(LauncherTest, CheckModuleRunsTheCheckerInsteadOfTheProgram) {
  bool ran = false;
  // Shared by both launches, so the check of ran at the end covers the good module and the missing
  // one.
  const ProgramEntry program = [&ran] {
    ran = true;
    return 0;
  };
  ::testing::internal::CaptureStdout();
  const int good =
      Launch({"--check-module", std::string(KAVO_MODULE_DIR) + "/TEMPLATE.KMD", "--driver", "none"},
             program);
  const std::string report = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(good, 0);
  EXPECT_NE(report.find("0 warnings, 0 failed"), std::string::npos) << report;
  ::testing::internal::CaptureStdout();
  // NONE.KMD is never created: a module that cannot be read is reported as a failed check with
  // status 2.
  EXPECT_EQ(Launch({"--check-module", (root / "NONE.KMD").string()}, program), 2);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("FAIL image"), std::string::npos);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kavo
