#include "checker/record_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kavo::checker {
namespace {

std::vector<uint8_t> Program(std::vector<uint8_t> elements) {
  elements.push_back(0xFE);
  elements.push_back(0xFE);
  elements.resize(kDisplayProgramBytes, 0x00);
  return elements;
}

TEST(DisplayProgramCheckTest, ElementsAreCheckedOneByOne) {
  struct Case {
    const char* name;
    std::vector<uint8_t> program;
    const char* problem;  // empty: well formed
    int columns;
  } cases[] = {
      {"unsigned", Program({0x23, 123, 0}), "", 4},
      {"signed", Program({0x03, 0xFB, 0xFF}), "", 5},
      {"zero padded", Program({0x43, 7, 0}), "", 5},
      {"text then number", Program({0x62, 'O', 'N', 0x22, 9, 0}), "", 5},
      {"note and no note", Program({0x80, 0x34, 0x9F, 0xFF}), "", 8},
      {"hexadecimal", Program({0xA2, 0xAB, 0x00}), "", 3},
      {"a blank and padding", Program({0xC5, 0x81}), "", 1},
      {"only the end mark", Program({}), "", 0},
      {"decimal too wide", Program({0x27, 1, 0}), "at 0000h: element 27h: decimal of width 7", 0},
      {"signed too wide", Program({0x06, 1, 0}), "signed decimal of width 6", 0},
      {"hexadecimal too long", Program({0xA5, 1, 0}), "hexadecimal of 5 digits", 0},
      {"pitch class 12", Program({0x23, 1, 0, 0x80, 0x3C}), "at 0003h: element 80h: note 3Ch", 0},
      {"NUL in text", Program({0x62, 'O', 0}), "a NUL among its text bytes", 0},
      {"no end mark", std::vector<uint8_t>(kDisplayProgramBytes, 0xEE), "no end mark FEFEh", 0},
      {"cut by the end",
       [] {
         std::vector<uint8_t> p(kDisplayProgramBytes, 0xC0);
         p[127] = 0x23;
         return p;
       }(),
       "at 007Fh: element 23h: needs 3 bytes", 0},
      {"line too long",
       Program({0x7F, 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                'a',  'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                0x7F, 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b',
                'b',  'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b',
                0x7F, 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c',
                'c',  'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c'}),
       "the line is 93 columns, at most 77", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramShape shape;
    const Verdict v = CheckDisplayProgram(c.program, &shape);
    if (std::string(c.problem).empty()) {
      EXPECT_FALSE(v) << v->what;
      EXPECT_EQ(shape.columns, c.columns);
    } else {
      ASSERT_TRUE(v);
      EXPECT_NE(v->what.find(c.problem), std::string::npos) << v->what;
    }
  }
}

TEST(TextCheckTest, NulWithinBoundsAndShiftJis) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"ascii with TAB and CR", std::string("a\tb\rc\0", 6), ""},
      {"two-byte and half-width kana", std::string("\x82\xA0\xB1\0", 4), ""},
      {"no NUL", "abc", "no NUL within the 3 bytes"},
      {"lead byte before the NUL", std::string("a\x82\0", 3),
       "at 0001h: lead byte 82h followed by 00h"},
      {"bad second byte", std::string("\x82\x7F\0", 3), "lead byte 82h followed by 7Fh"},
      {"byte 80h", std::string("\x80\0", 2), "byte 80h is no Shift-JIS character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    const Verdict v = CheckText(bytes);
    if (std::string(c.problem).empty()) {
      EXPECT_FALSE(v) << v->what;
    } else {
      ASSERT_TRUE(v);
      EXPECT_NE(v->what.find(c.problem), std::string::npos) << v->what;
    }
  }
}

TEST(RecordCheckTest, NoteListsMeterRecordsAndInformationLines) {
  std::array<uint8_t, 16> list{};
  list.fill(0xEE);
  EXPECT_NE(CheckNoteList(list, 0xEE)->what.find("not written"), std::string::npos);
  list = {0x00, 0x7B, 0x81, 0xFF, 0xEE};
  EXPECT_FALSE(CheckNoteList(list, 0xEE));
  list[1] = 0x3D;
  EXPECT_NE(CheckNoteList(list, 0xEE)->what.find("entry 1 is 3Dh: pitch class 13"),
            std::string::npos);

  const std::vector<uint8_t> meters = {0xFF, 9, 0x85, 15, 15, 0, 16, 0, 0};
  EXPECT_FALSE(CheckMeterRecords(std::span(meters).first(6)));
  EXPECT_NE(CheckMeterRecords(meters)->what.find("channel 2: bar 10h"), std::string::npos);
  const std::vector<uint8_t> knob = {0, 0, 0x0A};
  EXPECT_NE(CheckMeterRecords(knob)->what.find("glyph 10"), std::string::npos);

  const std::string labelled("\x01\x06TITLE A song\0", 15);
  EXPECT_FALSE(CheckInfoLine(std::vector<uint8_t>(labelled.begin(), labelled.end()), 256));
  const std::string wide("\x01\x4EX\0", 4);
  EXPECT_NE(CheckInfoLine(std::vector<uint8_t>(wide.begin(), wide.end()), 256)
                ->what.find("label of 78 bytes"),
            std::string::npos);
}

}  // namespace
}  // namespace kavo::checker
