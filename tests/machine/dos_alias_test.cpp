#include "machine/dos_alias.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace kavo {
namespace {

// Aliases handed out one after another, as a listing does, with the tries counted.
struct Handed {
  std::vector<std::string> aliases;
  size_t tries = 0;
};

Handed HandOut(const std::vector<std::string>& stems, std::unordered_set<std::string> taken = {}) {
  AliasNumbers numbers;
  Handed handed;
  for (const std::string& stem : stems) {
    std::string alias = numbers.Next(stem, "XM", [&](const std::string& a) {
      ++handed.tries;
      return taken.count(a) != 0;
    });
    taken.insert(alias);
    handed.aliases.push_back(std::move(alias));
  }
  return handed;
}

TEST(AliasNumbersTest, NamesWithACommonPrefixShareItsNumbers) {
  std::vector<std::string> stems;
  for (int i = 0; i < 12; ++i) stems.push_back("TRACK0" + std::to_string(i) + "INTRO");
  const Handed handed = HandOut(stems, {"TRACK0~2.XM"});
  // ~2 was taken before; from ~10 on, the prefix gives up a character for the digit.
  const std::vector<std::string> expected = {
      "TRACK0~1.XM", "TRACK0~3.XM", "TRACK0~4.XM", "TRACK0~5.XM", "TRACK0~6.XM", "TRACK0~7.XM",
      "TRACK0~8.XM", "TRACK0~9.XM", "TRACK~10.XM", "TRACK~11.XM", "TRACK~12.XM", "TRACK~13.XM"};
  EXPECT_EQ(handed.aliases, expected);
}

TEST(AliasNumbersTest, ShortStemsAndTwoByteCharactersKeepWhatFits) {
  struct Case {
    std::string_view name;
    std::string stem;
    std::string expected;
  };
  const Case cases[] = {
      {"a stem shorter than the room", "AB", "AB~1.XM"},
      {"a two-byte character that would be split is left out", "ABCDE\x93\x8C", "ABCDE~1.XM"},
      {"two-byte characters that fit", "\x93\x8C\x95\xFB", "\x93\x8C\x95\xFB~1.XM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HandOut({c.stem}).aliases.front(), c.expected);
  }
}

TEST(AliasNumbersTest, ManyNamesWithACommonPrefixCostATryEach) {
  // "song_number_000123.xm" and the like: every stem differs only after the alias's prefix.
  constexpr size_t kNames = 20000;
  std::vector<std::string> stems;
  for (size_t i = 0; i < kNames; ++i) stems.push_back("SONG_NUMBER_" + std::to_string(i));
  const Handed handed = HandOut(stems);
  EXPECT_EQ(std::unordered_set<std::string>(handed.aliases.begin(), handed.aliases.end()).size(),
            kNames);
  EXPECT_EQ(handed.aliases.back(), "SO~20000.XM");
  EXPECT_LE(handed.tries, kNames + 10);
}

}  // namespace
}  // namespace kavo
