#include "machine/sjis.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kavo {
namespace {

TEST(SjisTest, PrefixNeverSplitsACharacter) {
  struct Case {
    std::string_view name;
    std::string_view text;
    size_t max;
    std::string_view prefix;
  };
  const Case cases[] = {
      {"single bytes", "ABCDEF", 4, "ABCD"},
      {"room for all", "AB", 8, "AB"},
      {"pair across the cut", "A\x83\x65", 2, "A"},
      {"pair inside", "A\x83\x65Z", 3, "A\x83\x65"},
      {"lead byte at the end", "AB\x83", 8, "AB"},
      {"second-range lead", "\xE0\x40\xE0\x40", 3, "\xE0\x40"},
      {"5Ch as a trail byte", "\x95\x5C\\", 2, "\x95\x5C"},
      {"nothing fits", "\x83\x65", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SjisPrefix(c.text, c.max), c.prefix);
  }
}

}  // namespace
}  // namespace kavo
