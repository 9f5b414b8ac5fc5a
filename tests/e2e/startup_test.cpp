#include "e2e/headless_harness.h"

namespace kavo {
namespace {

TEST(StartupTest, PlayScreenAfterStartUp) {
  const std::string shot = ::testing::TempDir() + "startup_play_screen.png";
  // Two seconds: start-up, the fade-in, a live play display with nothing playing.
  EXPECT_EQ(e2e::RunHeadless("wait 112; shot " + shot), 2);
  e2e::ExpectMatchesGolden(shot, "startup_play_screen.png");
}

}  // namespace
}  // namespace kavo
