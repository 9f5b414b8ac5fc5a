#include "pc98/text_format.h"

#include "pc98_fixture.h"

#include <string>

namespace kavo {
namespace {

class TextFormatTest : public Pc98Test {
 protected:
  static constexpr FarPtr kOut = MakeFar(0x4000, 0x0010);

  std::string Out(size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i)
      bytes.push_back(char(machine.memory().Read8(kOut + uint16_t(i))));
    return bytes;
  }
  std::string OutString() { return machine.memory().ReadString(kOut); }
  // Line i of a WrapText result.
  std::string Line(uint16_t cols, int i) {
    return machine.memory().ReadString(kOut + uint16_t(i * (2 * cols + 1)), 2 * cols + 1);
  }
};

TEST_F(TextFormatTest, FormatDecimal) {
  struct Case {
    uint16_t value;
    uint16_t flags;
    std::string expected;
  };
  const Case cases[] = {
      {7, 4, "   7"},
      {7, 0x204, "0007"},
      {uint16_t(-5), 0x103, "-  5"},
      {305, 5, "  305"},
      {0, 3, "  0"},
      {1005, 4, "1005"},
      {65535, 4, "9999"},
      {12345, 3, "999"},
      {uint16_t(-1), 5, "65535"},
      {0x8000, 0x105, "-32768"},
      {10, 0x102, " 10"},
      {0, 0x203, "000"},
      {5, 0, ""},
      {5, 0x100, " "},
      {uint16_t(-5), 0x100, "-"},
      {42, 7, "     42"},
      {1005, 0x206, "001005"},
      {65535, 0x1F, std::string(26, ' ') + "65535"},
  };
  for (const Case& c : cases) {
    machine.memory().Fill(kOut, 64, 'x');
    FormatDecimal(kOut, c.value, c.flags);
    EXPECT_EQ(OutString(), c.expected) << c.value << " flags " << std::hex << c.flags;
    EXPECT_EQ(Out(c.expected.size() + 2).back(), 'x') << "writes only the text and its NUL";
  }
}

TEST_F(TextFormatTest, FormatHex) {
  struct Case {
    uint16_t value;
    uint16_t digits;
    std::string_view expected;
  };
  const Case cases[] = {
      {0x1234, 4, "1234"}, {0x1234, 1, "F"},   {0x1234, 2, "FF"}, {0xA5, 4, "00A5"},
      {0x0F, 1, "F"},      {0xBEEF, 3, "FFF"}, {0, 0, ""},        {0xA5, 6, "0000A5"},
      {0xFFFF, 4, "FFFF"}, {0x9, 2, "09"},
  };
  for (const Case& c : cases) {
    machine.memory().Fill(kOut, 64, 'x');
    FormatHex(kOut, c.value, c.digits);
    EXPECT_EQ(OutString(), c.expected) << std::hex << c.value << " " << c.digits;
  }
}

TEST_F(TextFormatTest, PadWithSpaces) {
  struct Case {
    std::string text;
    int16_t width;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 8, "abc     "},
      {std::string(70, 'q'), 67, std::string(70, 'q')},
      {"abc", 3, "abc"},
      {"abc", -1, "abc"},
      {"", 0, ""},
      {"", 4, "    "},
  };
  for (const Case& c : cases) {
    machine.memory().Fill(kOut, 128, 'x');
    machine.memory().WriteString(kOut, c.text);
    PadWithSpaces(kOut, c.width);
    EXPECT_EQ(OutString(), c.expected) << c.text.size() << " to " << c.width;
    if (c.text.size() >= size_t(std::max<int>(c.width, 0))) {
      EXPECT_EQ(Out(c.text.size() + 2).back(), 'x') << "a long text is not touched";
    }
  }
}

// A text at the end of its segment goes on at the segment's start, as the processor's offsets
// wrap; the linear bytes after the segment are not part of it.
TEST_F(TextFormatTest, PadWithSpacesWrapsWithinTheSegment) {
  const FarPtr end = MakeFar(0x4000, 0xFFFD);
  machine.memory().Fill(MakeFar(0x4000, 0), 16, 'x');
  machine.memory().Fill(MakeFar(0x5000, 0), 16, 0);  // linearly after 4000:FFFF
  machine.memory().WriteString(end, "ab");
  PadWithSpaces(end, 6);
  EXPECT_EQ(machine.memory().Read8(end + 2), ' ');
  EXPECT_EQ(machine.memory().ReadString(MakeFar(0x4000, 0)), "   ");
  EXPECT_EQ(machine.memory().Read8(MakeFar(0x5000, 0)), 0);
}

TEST_F(TextFormatTest, NormalizeTitleText) {
  struct Case {
    std::string_view name;
    std::string_view src;
    std::string_view expected;  // followed by the '.' fill
  };
  const Case cases[] = {
      {"letters", "\x85\x60\x85\x61\x85\x62", "ABC"},
      {"first and last of 8540h", "\x85\x40\x85\x7E", "!_"},
      {"8580h range", "\x85\x80\x85\x9E", "\x60\x7E"},
      {"katakana range", "\x85\x9F\x85\xDD", "\xA1\xDF"},
      {"85DEh table", "\x85\xDE\x85\xE0\x85\xE2", " \xDC\xB9"},
      {"voiced u", "\x85\xE3", "\xB3\xDE"},
      {"voiced ka and to", "\x85\xE4\x85\xF2", "\xB6\xDE\xC4\xDE"},
      {"ha row", "\x85\xF3\x85\xF4\x85\xFC", "\xCA\xDE\xCA\xDF\xCE\xDF"},
      {"blanks", "\x86\x40\x86\x8F", "  "},
      {"symbols", "\x86\x90\x86\x9A\x86\x9E", "\x27\xA2\x2D"},
      {"869Fh keeps the fill",
       "A\x86\x9F"
       "B",
       "A.B"},
      {"other pairs copied", "\x88\x9F\x82\xA0", "\x88\x9F\x82\xA0"},
      {"CR and LF become blanks", "a\r\nb", "a  b"},
      {"81h 7Fh is no pair", "\x81\x7F", "\x81\x7F"},
      {"half-width katakana stays", "\xB1\xB2", "\xB1\xB2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.memory().Fill(kOut, 32, '.');
    machine.memory().Write8(kOut + 32, 0);
    NormalizeTitleText(kOut, Str(c.src));
    EXPECT_EQ(Out(c.expected.size() + 1), std::string(c.expected) + ".");
  }
}

TEST_F(TextFormatTest, WrapText) {
  const std::string kanji40 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\x88\x9F";
    return s;
  }();
  std::string kanji33;
  for (int i = 0; i < 33; ++i) kanji33 += "\x88\x9F";
  struct Case {
    std::string_view name;
    std::string src;
    uint16_t cols, lines, tab;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"40 kanji into 67 columns", kanji40, 67, 1, 8, {kanji33 + " "}},
      {"tab stop", "A\tB", 10, 1, 8, {"A       B "}},
      {"tab width 0: a run of tabs is one blank", "A\t\t\tB\tC", 8, 1, 0, {"A B C   "}},
      {"tab not beyond the line", "AB\tC", 5, 2, 8, {"AB   ", "C    "}},
      {"empty text", "", 4, 3, 8, {"    ", "    ", "    "}},
      {"CR after a filled line is eaten", "ABCDE\rFG", 5, 3, 8, {"ABCDE", "FG   ", "     "}},
      {"CR ends a line early", "AB\rCD", 5, 2, 8, {"AB   ", "CD   "}},
      {"two CRs give an empty line", "AB\r\rCD", 5, 3, 8, {"AB   ", "     ", "CD   "}},
      {"escape sequence dropped", "A\x1b[2JB", 4, 1, 8, {"AB  "}},
      {"escape ends at 20 characters", "\x1b" + std::string(25, '1'), 8, 1, 8, {"11111   "}},
      {"escape ends with the text", "AB\x1b[12", 4, 1, 8, {"AB  "}},
      {"LF and other controls dropped",
       "A\nB\x01"
       "C",
       4,
       1,
       8,
       {"ABC "}},
      {"wide character moves to the next line", "AB\x88\x9F", 3, 2, 8, {"AB ", "\x88\x9F "}},
      {"half-width pairs take one column",
       "\x85\x60\x85\x61\x85\x62",
       2,
       2,
       8,
       {"\x85\x60\x85\x61", "\x85\x62 "}},
      {"text beyond the last line dropped", "ABCDEFGH", 3, 2, 8, {"ABC", "DEF"}},
      {"no columns", "ABC", 0, 2, 8, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.memory().Fill(kOut, 1024, 'x');
    WrapText(kOut, Str(c.src), c.cols, c.lines, c.tab);
    for (int i = 0; i < c.lines; ++i) EXPECT_EQ(Line(c.cols, i), c.expected[i]) << "line " << i;
    // Nothing after the last line's NUL.
    const std::string& last = c.expected.back();
    const uint16_t end = uint16_t((c.lines - 1) * (2 * c.cols + 1) + last.size() + 1);
    EXPECT_EQ(machine.memory().Read8(kOut + end), 'x');
  }
}

}  // namespace
}  // namespace kavo
