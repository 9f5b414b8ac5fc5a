#include "driver/child_check.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kavo {
namespace {

// What the child does decides, and nothing of it reaches this process: a fault refuses, a false
// result refuses, a true one passes, and state the child changes stays in the child.
TEST(ChildCheck, TheChildsOutcomeDecidesAndItsStateStaysThere) {
  int touched = 0;
  EXPECT_TRUE(SurvivesInChild([&] { return ++touched == 1; }, 5));
  EXPECT_EQ(touched, 0);
  EXPECT_FALSE(SurvivesInChild([] { return false; }, 5));
  EXPECT_FALSE(SurvivesInChild(
      [] {
        std::raise(SIGSEGV);
        return true;
      },
      5));
  EXPECT_FALSE(SurvivesInChild(
      [] {
        std::raise(SIGABRT);
        return true;
      },
      5));
}

}  // namespace
}  // namespace kavo
