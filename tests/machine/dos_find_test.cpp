#include "dos_fixture.h"

#include <cstdio>
#include <map>
#include <set>
#include <time.h>

namespace kavo {
namespace {

struct Found {
  std::string name;
  uint8_t attributes;
  uint32_t size;
};

class DosFindTest : public DosTest {
 protected:
  static constexpr uint16_t kDtaSeg = 0x5000;

  DosFindTest() {
    Regs regs;
    regs.ds = kDtaSeg;
    regs.dx = 0;
    Call(0x1A, regs);
  }
  // Every match of a pattern, in the order DOS returns them.
  std::vector<Found> FindAll(std::string_view pattern, uint16_t attributes) {
    std::vector<Found> found;
    Regs regs;
    regs.cx = attributes;
    for (regs = CallWithPath(0x4E, pattern, regs); !regs.carry(); regs = Call(0x4F)) {
      const Memory& memory = machine.memory();
      found.push_back({memory.ReadString(MakeFar(kDtaSeg, 0x1E), 13),
                       memory.Read8(MakeFar(kDtaSeg, 0x15)),
                       memory.Read32(MakeFar(kDtaSeg, 0x1A))});
      if (found.size() > 2000) break;
    }
    EXPECT_EQ(regs.ax, dos_error::kNoMoreFiles);
    return found;
  }
  std::vector<std::string> Names(std::string_view pattern, uint16_t attributes) {
    std::vector<std::string> names;
    for (const Found& f : FindAll(pattern, attributes)) names.push_back(f.name);
    return names;
  }
  // The 8.3 name of a host file, by its content.
  std::string DosNameOf(std::string_view content) {
    for (const Found& f : FindAll("*.*", 0x37)) {
      if (f.attributes & dos_attr::kDirectory) continue;
      const int handle = OpenFile(f.name);
      const std::string text = handle >= 0 ? ReadAll(handle) : "";
      if (handle >= 0) CloseFile(handle);
      if (text == content) return f.name;
    }
    return "";
  }
};

// INT 21h 7160h (CL 02h) gives a path with the host's names, in code page 932.
TEST_F(DosFindTest, LongPathNamesGiveTheHostsNames) {
  std::filesystem::create_directories(drive_a_ / "Final Fantasy VI" / "東方");
  WriteHostFile(drive_a_ / "Final Fantasy VI" / "東方" / "Beatles - Yesterday.mid", "x");
  struct Case {
    std::string_view name, path, expected;
    bool fails;
  };
  const Case cases[] = {
      {"a file two folders down", "A:\\FINALF~1\\東方\\BEATLE~1.MID",
       "A:\\Final Fantasy VI\\東方\\Beatles - Yesterday.mid", false},
      {"relative to the current directory", "FINALF~1", "A:\\Final Fantasy VI", false},
      {"the root", "A:\\", "A:\\", false},
      {"a name that is not there", "NOSUCH.MID", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = *machine.dos().codepage().FromUtf8(std::string(c.path));
    machine.memory().WriteString(MakeFar(kScratchSeg, 0), path);
    Regs regs;
    regs.ax = 0x7160;
    regs.cx = 0x02;
    regs.ds = kScratchSeg;
    regs.si = 0;
    regs.es = kScratchSeg;
    regs.di = 0x400;
    regs = Call(0x71, regs);
    EXPECT_EQ(regs.carry(), c.fails);
    if (!c.fails) {
      EXPECT_EQ(machine.memory().ReadString(MakeFar(kScratchSeg, 0x400), 300),
                *machine.dos().codepage().FromUtf8(std::string(c.expected)));
    }
  }
}

TEST_F(DosFindTest, AttributesSelectWhatIsFound) {
  WriteHostFile(drive_a_ / "SONG.MID", "0123456789");
  WriteHostFile(drive_a_ / "NOTES", "n");
  WriteHostFile(drive_a_ / ".hidden.mid", "h");
  std::filesystem::create_directory(drive_a_ / "SUB");
  std::filesystem::create_directory(drive_a_ / "OLD.BAK");
  WriteHostFile(drive_a_ / "SUB" / "X.MD", "x");

  // The directory pass of the scan gets directories and plain files, no hidden ones; the
  // directories come first, each group in host order.
  EXPECT_EQ(Names("*.*", 0x10), (std::vector<std::string>{"OLD.BAK", "SUB", "NOTES", "SONG.MID"}));
  // The file pass: ".hidden.mid" is hidden and needs 02h.
  EXPECT_EQ(Names("*.MID", 0x21), (std::vector<std::string>{"SONG.MID"}));
  EXPECT_EQ(Names("*.MID", 0x23).size(), 2u);
  // "*." finds names without extension only.
  EXPECT_EQ(Names("*.", 0x10), (std::vector<std::string>{"SUB", "NOTES"}));
  // A subdirectory lists "." and ".." first; a blank pads an extension as DOS reads it.
  EXPECT_EQ(Names("SUB\\*.*", 0x10), (std::vector<std::string>{".", "..", "X.MD"}));
  EXPECT_EQ(Names("A:\\SUB\\*.MD ", 0x21), (std::vector<std::string>{"X.MD"}));
  EXPECT_EQ(Names("SUB\\*.", 0x10), (std::vector<std::string>{".", ".."}));
  EXPECT_TRUE(Names("*.XYZ", 0x21).empty());

  const std::vector<Found> found = FindAll("SONG.MID", 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].attributes, dos_attr::kArchive);
  EXPECT_EQ(found[0].size, 10u);
  EXPECT_EQ(FindAll("SUB", 0x10).at(0).attributes, dos_attr::kDirectory);
}

TEST_F(DosFindTest, FindRecordLayout) {
  WriteHostFile(drive_a_ / "TUNE.MDT", std::string(70000, 'x'));
  // 2001-02-03 04:05:06 local time.
  struct tm when {};
  when.tm_year = 101;
  when.tm_mon = 1;
  when.tm_mday = 3;
  when.tm_hour = 4;
  when.tm_min = 5;
  when.tm_sec = 6;
  when.tm_isdst = -1;
  const time_t t = mktime(&when);
  std::filesystem::last_write_time(
      drive_a_ / "TUNE.MDT",
      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
  Regs regs;
  regs.cx = 0x21;
  ASSERT_FALSE(CallWithPath(0x4E, "*.MDT", regs).carry());
  const Memory& memory = machine.memory();
  EXPECT_EQ(memory.Read8(MakeFar(kDtaSeg, 0x15)), 0x20);
  EXPECT_EQ(memory.Read16(MakeFar(kDtaSeg, 0x16)), (4 << 11) | (5 << 5) | 3);
  EXPECT_EQ(memory.Read16(MakeFar(kDtaSeg, 0x18)), (21 << 9) | (2 << 5) | 3);
  EXPECT_EQ(memory.Read32(MakeFar(kDtaSeg, 0x1A)), 70000u);
  const std::string name = "TUNE.MDT";
  for (size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(memory.Read8(MakeFar(kDtaSeg, static_cast<uint16_t>(0x1E + i))),
              i < name.size() ? name[i] : 0)
        << i;
  }
  // The transfer area that 2Fh reports is the one set.
  regs = Call(0x2F);
  EXPECT_EQ(regs.es, kDtaSeg);
  EXPECT_EQ(regs.bx, 0);
}

TEST_F(DosFindTest, FindErrors) {
  Regs regs;
  regs.cx = 0x10;
  EXPECT_EQ(CallWithPath(0x4E, "NODIR\\*.*", regs).ax, dos_error::kPathNotFound);
  EXPECT_EQ(CallWithPath(0x4E, "*.*", regs).ax, dos_error::kNoMoreFiles);  // empty root
  // A find-next whose record was never filled, or was overwritten, finds nothing.
  machine.memory().Fill(MakeFar(kDtaSeg, 0), 43, 0xA5);
  regs = Call(0x4F);
  EXPECT_TRUE(regs.carry());
  EXPECT_EQ(regs.ax, dos_error::kNoMoreFiles);
}

TEST_F(DosFindTest, HostNamesBecome83Names) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT"},           // fits: upper-cased
      {"Song.Mid", "SONG.MID"},               //
      {"a longer name.mid", "ALONGE~1.MID"},  // too long, blanks dropped
      {"x.tar.gz", "XTAR~1.GZ"},              // two dots
      {"ab+cd.mid", "ABCD~1.MID"},            // a character DOS cannot hold
      {"music.midi", "MUSIC~1.MID"},          // extension too long
      {"\xE6\x9B\xB2.mid", "\x8B\xC8.MID"},   // 曲.mid: Shift-JIS
      {"\xEF\xBD\xB1.mid", "\xB1.MID"},       // half-width katakana ｱ
      {"\xF0\x9F\x8E\xB5.mid", "_~1.MID"},    // not in code page 932
      {"\xE8\xA1\xA8", "\x95\x5C"},           // 表: the trail byte is 5Ch
  };
  for (const Case& c : cases) WriteHostFile(drive_a_ / c.host, c.host);
  for (const Case& c : cases) EXPECT_EQ(DosNameOf(c.host), c.dos) << c.host;
}

TEST_F(DosFindTest, CaseClashGetsAnAliasThatStaysAcrossScans) {
  WriteHostFile(drive_a_ / "readme.txt", "lower");
  WriteHostFile(drive_a_ / "README.TXT", "upper");
  WriteHostFile(drive_a_ / "long file name one.txt", "one");
  EXPECT_EQ(DosNameOf("upper"), "README.TXT");  // the spelling that is already upper case
  const std::string lower = DosNameOf("lower");
  const std::string one = DosNameOf("one");
  EXPECT_EQ(lower, "README~1.TXT");
  EXPECT_EQ(one, "LONGFI~1.TXT");
  // A new name that sorts first, and a second scan, leave the aliases as they were.
  WriteHostFile(drive_a_ / "long file name 0.txt", "zero");
  WriteHostFile(drive_a_ / "Readme.txt", "mixed");
  EXPECT_EQ(DosNameOf("lower"), lower);
  EXPECT_EQ(DosNameOf("one"), one);
  EXPECT_EQ(DosNameOf("zero"), "LONGFI~2.TXT");
  EXPECT_EQ(DosNameOf("mixed"), "README~2.TXT");
  // The alias opens the same file, and a second machine gives the same aliases.
  const int handle = OpenFile("A:\\" + lower);
  ASSERT_GE(handle, 5);
  EXPECT_EQ(ReadAll(handle), "lower");
  Machine other;
  other.dos().MapDrive(0, drive_a_);
  EXPECT_EQ(other.dos().HostPathOf("A:\\README~1.TXT")->filename(), "Readme.txt");
}

TEST_F(DosFindTest, ManyLongNamesOfOneStemAreNumberedInHostOrder) {
  WriteHostFile(drive_a_ / "ARTIST~3.MID", "natural");  // a name that fits holds ~3
  constexpr int kFiles = 120;                           // the number eats into the name at 10, 100
  for (int i = 0; i < kFiles; ++i) {
    char host[40];
    std::snprintf(host, sizeof host, "artist name song %03d.mid", i);
    WriteHostFile(drive_a_ / host, std::to_string(i));
  }
  std::map<std::string, std::string> dos_name_of;  // content -> name found
  for (const Found& f : FindAll("*.MID", 0)) {
    const int handle = OpenFile(f.name);
    ASSERT_GE(handle, 5) << f.name;
    dos_name_of[ReadAll(handle)] = f.name;
    CloseFile(handle);
  }
  EXPECT_EQ(dos_name_of["natural"], "ARTIST~3.MID");
  int n = 0;
  for (int i = 0; i < kFiles; ++i) {
    if (++n == 3) ++n;
    const std::string suffix = "~" + std::to_string(n);
    EXPECT_EQ(dos_name_of[std::to_string(i)],
              std::string("ARTISTNA").substr(0, 8 - suffix.size()) + suffix + ".MID")
        << i;
  }
}

TEST_F(DosFindTest, ShiftJisDirectoryNamesResolve) {
  // 表 ends in the byte 5Ch, which must not split the path.
  std::filesystem::create_directory(drive_a_ / "\xE8\xA1\xA8");
  WriteHostFile(drive_a_ / "\xE8\xA1\xA8" / "in.txt", "deep");
  const int handle = OpenFile("\x95\x5C\\IN.TXT");
  ASSERT_GE(handle, 5);
  EXPECT_EQ(ReadAll(handle), "deep");
  EXPECT_FALSE(CallWithPath(0x3B, "\\\x95\x5C").carry());
  Regs regs;
  regs.ds = kBufferSeg;
  regs = Call(0x47, regs);
  EXPECT_EQ(machine.memory().ReadString(MakeFar(kBufferSeg, 0)), "\x95\x5C");
  // A file created from DOS gets its UTF-8 host name.
  ASSERT_GE(OpenFile("\x8B\xC8.TXT", -1), 5);
  EXPECT_TRUE(std::filesystem::exists(drive_a_ / "\xE8\xA1\xA8" / "\xE6\x9B\xB2.TXT"));
}

TEST_F(DosFindTest, LinksLeadingOutAreNotListed) {
  WriteHostFile(root_ / "OUTSIDE.TXT", "secret");
  WriteHostFile(drive_a_ / "IN.TXT", "in");
  std::filesystem::create_symlink(root_ / "OUTSIDE.TXT", drive_a_ / "OUT.TXT");
  std::filesystem::create_symlink(drive_a_ / "IN.TXT", drive_a_ / "ALSO.TXT");
  std::filesystem::create_symlink(drive_a_ / "GONE.TXT", drive_a_ / "DANGLE.TXT");
  EXPECT_EQ(Names("*.*", 0x37), (std::vector<std::string>{"ALSO.TXT", "IN.TXT"}));
}

TEST_F(DosFindTest, ManyEntriesAreAllFound) {
  for (int i = 0; i < 1030; ++i) WriteHostFile(drive_a_ / ("F" + std::to_string(i) + ".MID"), "");
  const std::vector<std::string> names = Names("*.MID", 0x21);
  EXPECT_EQ(names.size(), 1030u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 1030u);
}

}  // namespace
}  // namespace kavo
