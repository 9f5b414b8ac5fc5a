#include "machine/memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

// The paragraphs of [first, end) that TakeWritten reports.
std::vector<uint32_t> Taken(Memory& memory, uint32_t first, uint32_t end) {
  std::vector<uint32_t> seen;
  memory.TakeWritten(first, end, [&](uint32_t p) {
    seen.push_back(p);
    return p + 1;
  });
  return seen;
}

TEST(MemoryMarksTest, EveryWriterMarksTheParagraphsItChanges) {
  struct Case {
    std::string_view name;
    std::function<void(Memory&)> write;
    std::vector<uint32_t> paragraphs;  // of 0xA7F0-0xA900
  };
  const std::vector<Case> cases = {
      {"a byte", [](Memory& m) { m.Write8(0xA8005, 1); }, {0xA800}},
      {"a byte written back as it was", [](Memory& m) { m.Write8(0xA8005, 1); }, {}},
      {"a word across two paragraphs",
       [](Memory& m) { m.Write16(0xA800F, 0x1234); },
       {0xA800, 0xA801}},
      {"a fill across a word of marks",
       [](Memory& m) { m.Fill(MakeFar(0xA83E, 8), 0x30, 7); },
       {0xA83E, 0xA83F, 0xA840, 0xA841}},
      {"a copy",
       [](Memory& m) { m.CopyIn(MakeFar(0xA7F0, 0), std::vector<uint8_t>(17, 9)); },
       {0xA7F0, 0xA7F1}},
      {"a span taken for writing",
       [](Memory& m) { m.Span(0xA8A00, 160); },
       {0xA8A0, 0xA8A1, 0xA8A2, 0xA8A3, 0xA8A4, 0xA8A5, 0xA8A6, 0xA8A7, 0xA8A8, 0xA8A9}},
      {"a span only read", [](Memory& m) { m.ConstSpan(0xA8A00, 160); }, {}},
      {"a record reached for writing",
       [](Memory& m) { m.Ref<uint32_t>(MakeFar(0xA8FF, 0)); },
       {0xA8FF}},
      {"a mark from a writer through data()",
       [](Memory& m) { m.MarkWritten(0xA8123, 0x200); },
       {0xA812, 0xA813, 0xA814, 0xA815, 0xA816, 0xA817, 0xA818, 0xA819, 0xA81A, 0xA81B, 0xA81C,
        0xA81D, 0xA81E, 0xA81F, 0xA820, 0xA821, 0xA822, 0xA823, 0xA824, 0xA825, 0xA826, 0xA827,
        0xA828, 0xA829, 0xA82A, 0xA82B, 0xA82C, 0xA82D, 0xA82E, 0xA82F, 0xA830, 0xA831, 0xA832}},
  };
  auto memory = std::make_unique<Memory>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(*memory);
    EXPECT_EQ(Taken(*memory, 0xA7F0, 0xA900), c.paragraphs);
    EXPECT_TRUE(Taken(*memory, 0xA7F0, 0xA900).empty()) << "taken once";
  }
}

TEST(MemoryMarksTest, TakingARangeLeavesTheMarksAroundIt) {
  auto memory = std::make_unique<Memory>();
  for (const uint32_t linear : {0xA7FF0u, 0xA8000u, 0xA8010u, 0xA8400u, 0xFFFFFu}) {
    memory->Write8(linear, 0xFF);
  }
  memory->Write16(0xFFFFF, 0x0101);           // wraps to 0, which is not kept
  memory->Fill(MakeFar(0x9FFF, 0), 0x20, 1);  // from conventional memory into text VRAM
  EXPECT_EQ(Taken(*memory, 0xA800, 0xA801), (std::vector<uint32_t>{0xA800}));
  EXPECT_EQ(Taken(*memory, 0xA7FF, 0xA841), (std::vector<uint32_t>{0xA7FF, 0xA801, 0xA840}));
  EXPECT_EQ(Taken(*memory, 0, Memory::kParagraphs), (std::vector<uint32_t>{0xA000, 0xFFFF}));
}

// A reader by rows of five paragraphs hears of one paragraph a row, and of every row written.
TEST(MemoryMarksTest, AReaderCanPassOverTheRestOfARow) {
  auto memory = std::make_unique<Memory>();
  for (const uint32_t paragraph : {0xA800u, 0xA801u, 0xA804u, 0xA805u, 0xA83Eu, 0xA83Fu, 0xA840u}) {
    memory->Write8(paragraph * 16 + 3, 0x55);
  }
  std::vector<uint32_t> rows;
  memory->TakeWritten(0xA800, 0xA900, [&](uint32_t p) {
    rows.push_back((p - 0xA800) / 5);
    return 0xA800 + (rows.back() + 1) * 5;
  });
  // 0xA83E is row 12 (0xA83C-0xA840); 0xA840 is row 12 too: 0xA841 begins row 13.
  EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 12}));
  EXPECT_TRUE(Taken(*memory, 0xA800, 0xA900).empty());
}

}  // namespace
}  // namespace kavo
