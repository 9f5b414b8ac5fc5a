// Delete (INT 21h 41h) and rename (56h), confined to the mapped drives like every other path.
#include "dos_fixture.h"

namespace kavo {
namespace {

namespace fs = std::filesystem;

class DosRenameTest : public DosTest {
 protected:
  // Carry clear: 0; carry set: the error code.
  int Rename(std::string_view from, std::string_view to) {
    machine.memory().WriteString(MakeFar(kScratchSeg, 0x200), to);
    Regs regs;
    regs.es = kScratchSeg;
    regs.di = 0x200;
    regs = CallWithPath(0x56, from, regs);
    return regs.carry() ? regs.ax : 0;
  }
  int Delete(std::string_view path) {
    const Regs regs = CallWithPath(0x41, path);
    return regs.carry() ? regs.ax : 0;
  }
};

TEST_F(DosRenameTest, RenameReplacesAnExistingFileWhole) {
  WriteHostFile(drive_a_ / "NEW.TMP", "new");
  WriteHostFile(drive_a_ / "cache.dir", "old");
  EXPECT_EQ(Rename("NEW.TMP", "CACHE.DIR"), 0);
  EXPECT_FALSE(fs::exists(drive_a_ / "NEW.TMP"));
  EXPECT_EQ(ReadHostFile(drive_a_ / "cache.dir"), "new");
  const int handle = OpenFile("CACHE.DIR");
  ASSERT_GE(handle, 0);
  EXPECT_EQ(ReadAll(handle), "new");
  CloseFile(handle);

  EXPECT_EQ(Rename("CACHE.DIR", "FRESH.DIR"), 0);
  EXPECT_EQ(ReadHostFile(drive_a_ / "FRESH.DIR"), "new");
}

TEST_F(DosRenameTest, RenameAndDeleteRefuse) {
  fs::create_directory(drive_a_ / "SUB");
  WriteHostFile(drive_a_ / "A.TXT", "a");
  WriteHostFile(root_ / "OUTSIDE.TXT", "outside");
  ASSERT_TRUE(machine.dos().MapDrive(1, drive_a_ / "SUB"));
  struct Case {
    std::string_view name;
    int result;
    int expected;
  };
  const Case cases[] = {
      {"a missing file", Rename("NONE.TXT", "B.TXT"), dos_error::kFileNotFound},
      {"past the root", Rename("A.TXT", "..\\OUTSIDE.TXT"), dos_error::kPathNotFound},
      {"another drive", Rename("A.TXT", "B:\\A.TXT"), dos_error::kNotSameDevice},
      {"a directory", Rename("SUB", "SUB2"), dos_error::kAccessDenied},
      {"over a directory", Rename("A.TXT", "SUB"), dos_error::kAccessDenied},
      {"delete a missing file", Delete("NONE.TXT"), dos_error::kFileNotFound},
      {"delete past the root", Delete("..\\OUTSIDE.TXT"), dos_error::kPathNotFound},
      {"delete a directory", Delete("SUB"), dos_error::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  EXPECT_EQ(ReadHostFile(drive_a_ / "A.TXT"), "a");
  EXPECT_EQ(ReadHostFile(root_ / "OUTSIDE.TXT"), "outside");
  EXPECT_TRUE(fs::is_directory(drive_a_ / "SUB"));
}

TEST_F(DosRenameTest, DeleteRemovesTheFile) {
  WriteHostFile(drive_a_ / "gone.txt", "x");
  EXPECT_EQ(Delete("GONE.TXT"), 0);
  EXPECT_FALSE(fs::exists(drive_a_ / "gone.txt"));
  EXPECT_EQ(OpenFile("GONE.TXT"), -dos_error::kFileNotFound);
}

}  // namespace
}  // namespace kavo
