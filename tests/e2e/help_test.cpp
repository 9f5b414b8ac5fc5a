// HELP opens the key summary of the screen it is pressed on, below the live play display; ESC
// or HELP again goes back to that screen as it was.
#include "e2e/headless_harness.h"
#include "e2e/run_outputs.h"

#include <gtest/gtest.h>

#include <string>

namespace kavo {
namespace {

using e2e::ScreenDump;

constexpr int kMessageAreaRow = 340;
constexpr int kMessageAreaRows = 60;

std::string Out(const std::string& name) { return ::testing::TempDir() + "help_" + name; }

TEST(HelpTest, HelpOpensAndClosesTheKeySummaryOfThePlayScreen) {
  const e2e::SongDirectory dir;  // the sixteen-track look of the goldens
  const std::string help = Out("play.png"), back = Out("back.png");
  EXPECT_EQ(e2e::RunHeadlessIn(
                dir.program().string(), dir.songs().string(),
                "wait 112; key HELP; wait 5; shot " + help + "; key HELP; wait 5; shot " + back),
            2);
  e2e::ExpectMatchesGolden(help, "help_play_screen.png");
  e2e::ExpectMatchesGolden(back, "startup_play_screen.png");
}

TEST(HelpTest, TheSummaryNamesThePcKeysOfARemappedKeyMap) {
  // XFER and NFER swapped onto the right Ctrl and Alt keys, HELP on F11 as well as End.
  const e2e::SongDirectory dir;
  const std::string help = Out("remapped.png");
  EXPECT_EQ(
      e2e::RunHeadlessIn(
          dir.program().string(), dir.songs().string(), "wait 112; key HELP; wait 5; shot " + help,
          {"--key", "Right Ctrl=XFER", "--key", "Right Alt=NFER", "--key", "F11=HELP"}),
      2);
  e2e::ExpectMatchesGolden(help, "help_play_screen_remapped.png");
}

TEST(HelpTest, EscReturnsToTheFilerAndThePlayDisplayRunsMeanwhile) {
  // The Filer with a song playing, its summary twice a second apart, then ESC.
  EXPECT_EQ(
      e2e::RunHeadless("wait 112; key TAB; wait 5; key RETURN; wait 30; dump " + Out("filer") +
                       "; key HELP; wait 5; dump " + Out("help1") + "; wait 1000ms; dump " +
                       Out("help2") + "; key ESC; wait 5; dump " + Out("back")),
      2);
  const ScreenDump filer(Out("filer")), help1(Out("help1")), help2(Out("help2")), back(Out("back"));
  ASSERT_TRUE(filer.ok() && help1.ok() && help2.ok() && back.ok());
  EXPECT_FALSE(help1.SameRegion(filer, kMessageAreaRow, kMessageAreaRows, 0, 80));
  EXPECT_TRUE(help2.SameRegion(help1, kMessageAreaRow, kMessageAreaRows, 0, 80));
  EXPECT_NEAR(e2e::ShownTime(help2) - e2e::ShownTime(help1), 30, 2);  // thirtieths of a second
  EXPECT_TRUE(back.SameRegion(filer, kMessageAreaRow, kMessageAreaRows, 0, 80));
}

}  // namespace
}  // namespace kavo
