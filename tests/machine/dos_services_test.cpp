#include "dos_fixture.h"

namespace kavo {
namespace {

TEST_F(DosTest, ConsoleOutputIsShiftJisToUtf8) {
  machine.memory().CopyIn(MakeFar(kScratchSeg, 0),
                          std::string_view("KAVO \xA2KAVO\xA3 Ver.0.15a\r\n\r\n$ignored"));
  Regs regs;
  regs.ds = kScratchSeg;
  Call(0x09, regs);
  EXPECT_EQ(console, "KAVO \xEF\xBD\xA2KAVO\xEF\xBD\xA3 Ver.0.15a\r\n\r\n");
  // The same bytes went to the text layer: two lines down, the banner on row 0.
  const TextLayer& layer = machine.display().text();
  EXPECT_EQ(layer.CodeAt(0, 0), 'K');
  EXPECT_EQ(layer.CodeAt(5, 0), 0xA2);
  EXPECT_EQ(layer.cursor_row(), 2);
  console.clear();
  // メモリ, a two-byte character split between two writes to handle 1, then a bad byte.
  const std::string_view text = "\x83\x81\x83\x82\x83\x8A\xFF";
  for (auto [offset, count] : {std::pair{0, 3}, std::pair{3, 4}}) {
    machine.memory().CopyIn(MakeFar(kScratchSeg, 0), text.substr(offset, count));
    regs = {};
    regs.bx = 1;
    regs.cx = static_cast<uint16_t>(count);
    regs.ds = kScratchSeg;
    regs = Call(0x40, regs);
    EXPECT_EQ(regs.ax, count);
  }
  EXPECT_EQ(console, "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA?");
}

TEST_F(DosTest, DrivesAndCurrentDirectories) {
  const auto drive_c = root_ / "c";
  std::filesystem::create_directories(drive_c / "MUSIC" / "FM");
  std::filesystem::create_directories(drive_a_ / "SUB" / "DEEP");
  ASSERT_TRUE(machine.dos().MapDrive(2, drive_c));
  EXPECT_FALSE(machine.dos().MapDrive(3, root_ / "missing"));
  EXPECT_FALSE(machine.dos().MapDrive(26, drive_c));

  Regs regs;
  regs.set_dl(2);
  EXPECT_EQ(Call(0x0E, regs).al(), Dos::kDriveCount);
  EXPECT_EQ(Call(0x19).al(), 2);
  regs.set_dl(7);  // H: does not exist: nothing changes
  Call(0x0E, regs);
  EXPECT_EQ(Call(0x19).al(), 2);

  auto cwd = [&](uint8_t dl) {
    Regs r;
    r.set_dl(dl);
    r.ds = kBufferSeg;
    r.si = 0x10;
    r = Call(0x47, r);
    return r.carry() ? "error " + std::to_string(r.ax)
                     : machine.memory().ReadString(MakeFar(kBufferSeg, 0x10));
  };
  EXPECT_EQ(cwd(0), "");
  EXPECT_FALSE(CallWithPath(0x3B, "music\\fm").carry());
  EXPECT_EQ(cwd(0), "MUSIC\\FM");
  EXPECT_EQ(cwd(3), "MUSIC\\FM");
  EXPECT_FALSE(CallWithPath(0x3B, "..").carry());
  EXPECT_EQ(cwd(0), "MUSIC");
  // A change on another drive keeps this drive's directory.
  EXPECT_FALSE(CallWithPath(0x3B, "A:\\SUB\\DEEP").carry());
  EXPECT_EQ(cwd(1), "SUB\\DEEP");
  EXPECT_EQ(cwd(0), "MUSIC");
  EXPECT_EQ(CallWithPath(0x3B, "NOWHERE").ax, dos_error::kPathNotFound);
  EXPECT_EQ(CallWithPath(0x3B, "\\..").ax, dos_error::kPathNotFound);
  EXPECT_EQ(cwd(0), "MUSIC");
  EXPECT_EQ(cwd(8), "error " + std::to_string(dos_error::kInvalidDrive));

  // A directory path longer than DOS's 64 bytes cannot become current.
  auto deep = drive_a_;
  std::string dos_path = "A:";
  for (int i = 0; i < 8; ++i) {
    deep /= "ABCDEFGH";
    dos_path += "\\ABCDEFGH";
  }
  std::filesystem::create_directories(deep);
  EXPECT_EQ(CallWithPath(0x3B, dos_path).ax, dos_error::kPathNotFound);

  // The launcher's side of the same state.
  EXPECT_TRUE(machine.dos().SetCurrentDirectory(0, "\\SUB"));
  EXPECT_EQ(cwd(1), "SUB");
  EXPECT_FALSE(machine.dos().SetCurrentDirectory(0, "\\NONE"));
  EXPECT_EQ(machine.dos().DosPathOf(drive_c / "MUSIC" / "FM"), "C:\\MUSIC\\FM");
  EXPECT_EQ(machine.dos().DosPathOf(drive_c), "C:\\");
  EXPECT_EQ(machine.dos().DosPathOf(root_), std::nullopt);
}

TEST_F(DosTest, VectorsAndExit) {
  Regs regs;
  regs.set_al(0x7A);
  regs.ds = 0x1234;
  regs.dx = 0x5678;
  Call(0x25, regs);
  EXPECT_EQ(machine.GetVector(0x7A), MakeFar(0x1234, 0x5678));
  regs = {};
  regs.set_al(0x7A);
  regs = Call(0x35, regs);
  EXPECT_EQ(regs.es, 0x1234);
  EXPECT_EQ(regs.bx, 0x5678);

  WriteHostFile(drive_a_ / "F.TXT", "x");
  const int handle = OpenFile("F.TXT");
  int told = -1;
  machine.dos().SetExitHook([&](uint8_t status) { told = status; });
  EXPECT_EQ(machine.dos().exit_status(), std::nullopt);
  regs = {};
  regs.set_al(0);
  Call(0x4C, regs);  // returns to the caller
  EXPECT_EQ(machine.dos().exit_status(), 0);
  EXPECT_EQ(told, 0);
  regs = {};
  regs.bx = static_cast<uint16_t>(handle);
  EXPECT_EQ(Call(0x3E, regs).ax, dos_error::kInvalidHandle);  // closed by the exit
}

TEST_F(DosTest, ProgramSegmentPrefixAndEnvironment) {
  const Memory& memory = machine.memory();
  auto path_after_marker = [&] {
    const uint16_t env = memory.Read16(MakeFar(memory_map::kPspSeg, 0x2C));
    for (uint16_t i = 0; i + 4 < 2048; ++i) {
      if (memory.Read32(MakeFar(env, i)) == 0x00010000) {
        return memory.ReadString(MakeFar(env, static_cast<uint16_t>(i + 4)));
      }
    }
    return std::string("no marker");
  };
  const std::vector<std::string> env = {"PATH=A:\\BIN", "COMSPEC=A:\\COMMAND.COM"};
  ASSERT_TRUE(machine.dos().SetupProgram("C:\\KAVO\\KAVO.EXE", env));
  EXPECT_EQ(memory.Read16(MakeFar(memory_map::kPspSeg, 0x2C)), memory_map::kEnvSeg);
  EXPECT_EQ(memory.ReadString(MakeFar(memory_map::kEnvSeg, 0)), "PATH=A:\\BIN");
  EXPECT_EQ(path_after_marker(), "C:\\KAVO\\KAVO.EXE");
  EXPECT_EQ(memory.Read16(MakeFar(memory_map::kPspSeg, 0)), 0x20CD);
  EXPECT_EQ(Call(0x62).bx, memory_map::kPspSeg);
  // No strings at all still gives the marker.
  ASSERT_TRUE(machine.dos().SetupProgram("A:\\KAVO.EXE"));
  EXPECT_EQ(path_after_marker(), "A:\\KAVO.EXE");
  // An environment that does not fit is refused.
  const std::vector<std::string> huge = {std::string(3000, 'x')};
  EXPECT_FALSE(machine.dos().SetupProgram("A:\\KAVO.EXE", huge));
}

class CriticalErrorTest : public DosTest {
 protected:
  CriticalErrorTest() {
    machine.dos().MapDrive(1, std::nullopt);  // B: not ready
  }
};

TEST_F(CriticalErrorTest, ProgramHandlerAtVector24FailsTheCall) {
  // A handler in guest code, as the program installs one: stores AX, DI, BP, SI at
  // 3000:0100 and answers fail.
  // mov [cs:100h],ax; mov [cs:102h],di; mov [cs:104h],bp; mov [cs:106h],si; mov al,3; iret
  const std::vector<uint8_t> handler = {0x2E, 0xA3, 0x00, 0x01, 0x2E, 0x89, 0x3E, 0x02,
                                        0x01, 0x2E, 0x89, 0x2E, 0x04, 0x01, 0x2E, 0x89,
                                        0x36, 0x06, 0x01, 0xB0, 0x03, 0xCF};
  machine.memory().CopyIn(MakeFar(kScratchSeg, 0x200), handler);
  machine.SetVector(0x24, MakeFar(kScratchSeg, 0x200));

  struct Case {
    const char* name;
    uint8_t function;
    const char* path;
  };
  const Case cases[] = {
      {"open", 0x3D, "B:\\SONG.MID"}, {"create", 0x3C, "B:NEW.TXT"},  {"chdir", 0x3B, "B:\\MUSIC"},
      {"find", 0x4E, "B:\\*.*"},      {"current dir", 0x47, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.memory().Fill(MakeFar(kScratchSeg, 0x100), 8, 0xEE);
    Regs regs;
    regs.set_dl(2);                           // for 47h: drive B
    regs.cx = c.function == 0x4E ? 0x10 : 0;  // find: attributes; create: a plain file
    regs.ds = kBufferSeg;
    regs = c.path ? CallWithPath(c.function, c.path, regs) : Call(c.function, regs);
    EXPECT_TRUE(regs.carry()) << c.name;
    EXPECT_EQ(regs.ax, dos_error::kDriveNotReady) << c.name;
    const Memory& memory = machine.memory();
    const uint16_t ax = memory.Read16(MakeFar(kScratchSeg, 0x100));
    EXPECT_EQ(ax & 0xFF, 1) << c.name << ": drive B in AL";
    EXPECT_EQ(ax >> 8 & 0x80, 0) << c.name << ": a disk error";
    EXPECT_EQ(ax >> 8 & 0x08, 0x08) << c.name << ": fail allowed";
    EXPECT_EQ(ax >> 8 & 0x01, c.function == 0x3C ? 1 : 0) << c.name << ": writing";
    EXPECT_EQ(memory.Read16(MakeFar(kScratchSeg, 0x102)) & 0xFF, 2) << c.name << ": not ready";
    const FarPtr header = MakeFar(memory.Read16(MakeFar(kScratchSeg, 0x104)),
                                  memory.Read16(MakeFar(kScratchSeg, 0x106)));
    EXPECT_EQ(memory.ReadFar(header), MakeFar(0xFFFF, 0xFFFF)) << c.name << ": device header";
  }
  // Selecting the drive touches no disk: it succeeds and raises nothing.
  machine.memory().Fill(MakeFar(kScratchSeg, 0x100), 8, 0xEE);
  Regs regs;
  regs.set_dl(1);
  Call(0x0E, regs);
  EXPECT_EQ(Call(0x19).al(), 1);
  EXPECT_EQ(machine.memory().Read16(MakeFar(kScratchSeg, 0x100)), 0xEEEE);
}

TEST_F(CriticalErrorTest, DefaultHandlerFailsAndRetryIsHonoured) {
  EXPECT_EQ(OpenFile("B:\\X.TXT"), -dos_error::kDriveNotReady);
  // A handler that asks to retry, with the disk put in meanwhile, lets the call succeed.
  const auto drive_b = root_ / "b";
  std::filesystem::create_directory(drive_b);
  WriteHostFile(drive_b / "X.TXT", "now ready");
  int calls = 0;
  machine.SetVector(0x24, machine.AddNativeHandler([&](Regs& regs) {
    if (++calls == 2) machine.dos().MapDrive(1, drive_b);
    regs.set_al(1);  // retry
  }));
  const int handle = OpenFile("B:\\X.TXT");
  EXPECT_EQ(calls, 2);
  ASSERT_GE(handle, 5);
  EXPECT_EQ(ReadAll(handle), "now ready");
  // A handler that retries for ever is given up on.
  machine.dos().MapDrive(1, std::nullopt);
  calls = 0;
  machine.SetVector(0x24, machine.AddNativeHandler([&](Regs& regs) {
    ++calls;
    regs.set_al(1);
  }));
  EXPECT_EQ(OpenFile("B:\\X.TXT"), -dos_error::kDriveNotReady);
  EXPECT_GT(calls, 1);
  EXPECT_LE(calls, 8);
}

}  // namespace
}  // namespace kavo
