#include "e2e/headless_harness.h"
#include "e2e/run_outputs.h"

namespace kavo {
namespace {

TEST(StartupTest, PlayScreenAfterStartUp) {
  const e2e::SongDirectory dir;
  const std::string shot = dir.Output("startup_play_screen.png");
  // Two seconds: start-up, the fade-in, a live play display with nothing playing.
  EXPECT_EQ(
      e2e::RunHeadlessIn(dir.program().string(), dir.songs().string(), "wait 112; shot " + shot),
      2);
  e2e::ExpectMatchesGolden(shot, "startup_play_screen.png");
}

}  // namespace
}  // namespace kavo
