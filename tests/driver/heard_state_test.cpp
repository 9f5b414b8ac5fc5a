// The history of what the play display shows, and the driver's state as heard through a
// latency: keys, TIME and meter peaks follow the sound out of the device, not its rendering.
#include "driver/heard_state.h"

#include "driver/midi/player.h"
#include "driver/smf_builder.h"
#include "driver/state_history.h"
#include "driver/tracker/tracker_player.h"
#include "machine/audio.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kavo::test {
namespace {

ShownState StateWithProgram(uint8_t program, uint8_t peak = 0) {
  ShownState s;
  s.status.channels = 1;
  s.channels[0].program = program;
  s.channels[0].note_on_peak = peak;
  return s;
}

// Any velocity holds its key, whatever its bits; keys at the ends of the range and of each
// group of eight included.
TEST(StateHistoryTest, ShownKeysAreTheKeysWithAVelocity) {
  ChannelState c;
  const std::vector<std::pair<int, uint8_t>> keys = {{0, 1},   {7, 0x80},  {8, 0x10},
                                                     {24, 2},  {63, 0xFF}, {64, 0x40},
                                                     {100, 4}, {126, 8},   {127, 0x20}};
  for (const auto& [key, velocity] : keys) c.velocity[key] = velocity;
  std::bitset<128> expected;
  for (const auto& [key, velocity] : keys) expected.set(key);
  EXPECT_EQ(c.held(), expected);
  EXPECT_TRUE(ChannelState{}.held().none());
}

TEST(StateHistoryTest, QueryGivesTheStateAsOfAPosition) {
  StateHistory history(4);
  EXPECT_EQ(history.Query(0), nullptr);
  history.Record(StateWithProgram(1), 128);
  history.Record(StateWithProgram(2), 256);
  history.Record(StateWithProgram(3), 384);
  struct Case {
    std::string_view name;
    uint64_t position;
    uint8_t program;
  };
  const Case cases[] = {
      {"before the first: the oldest", 0, 1},
      {"at a record", 256, 2},
      {"between two: the one before", 383, 2},
      {"past the newest", 1'000'000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(history.Query(c.position), nullptr);
    EXPECT_EQ(history.Query(c.position)->channels[0].program, c.program);
  }
}

TEST(StateHistoryTest, OldestMakeRoomAndAPositionNotPastTheNewestReplacesIt) {
  StateHistory history(3);
  for (uint8_t i = 1; i <= 5; ++i) history.Record(StateWithProgram(i), i * 100u);
  EXPECT_EQ(history.size(), 3u);
  EXPECT_EQ(history.Query(0)->channels[0].program, 3);  // 100 and 200 are gone
  history.Record(StateWithProgram(9), 500);
  EXPECT_EQ(history.size(), 3u);
  EXPECT_EQ(history.Query(500)->channels[0].program, 9);
  EXPECT_EQ(history.Query(450)->channels[0].program, 4);
}

TEST(StateHistoryTest, NoteOnPeaksOfARangeOfPositions) {
  StateHistory history(8);
  history.Record(StateWithProgram(0, 40), 100);
  history.Record(StateWithProgram(0, 90), 200);
  history.Record(StateWithProgram(0, 60), 300);
  EXPECT_EQ(history.NoteOnPeaks(0, 100)[0], 40);
  EXPECT_EQ(history.NoteOnPeaks(100, 300)[0], 90);  // after 100, up to and with 300
  EXPECT_EQ(history.NoteOnPeaks(200, 299)[0], 0);
  EXPECT_EQ(history.NoteOnPeaks(300, 100)[0], 0);
}

constexpr uint16_t kPpq = 500;             // at the default tempo one tick is 1 ms, 48 frames
constexpr uint64_t kLatencyFrames = 4800;  // 0.1 s

// A player without a soundfont: silent, but its state follows the song as it would.
class HeardStateTest : public testing::Test {
 protected:
  HeardStateTest() : player_(std::vector<std::string>{}), heard_(player_, sink_) {}

  void Play(uint16_t note_at_ms) {
    ASSERT_EQ(
        player_.Load(
            Smf(0, kPpq,
                {TrackBytes{}.Raw(note_at_ms, {0x90, 64, 100}).Raw(200, {0x80, 64, 0}).End(1000)})),
        LoadError::kNone);
  }
  void RenderMs(int ms) {
    std::vector<int16_t> out(2 * 48 * ms);
    heard_.Render(out.data(), 48 * ms);
  }

  AudioSink sink_;
  midi::Player player_;
  HeardState heard_;
};

TEST_F(HeardStateTest, WithoutALatencyThePlayersStateIsHeard) {
  Play(10);
  RenderMs(20);
  EXPECT_TRUE(heard_.Channel(0).held()[64]);
  EXPECT_TRUE(heard_.ClockRuns());
  EXPECT_EQ(heard_.TakeNoteOnPeaks()[0], 100);
  EXPECT_EQ(heard_.history().size(), 0u) << "nothing is recorded for nobody";
}

// The player's answers are kept while it reports no change: each change is seen at the next
// question, whichever was asked before it.
TEST_F(HeardStateTest, WithoutALatencyEveryChangeIsHeardAtTheNextQuestion) {
  EXPECT_FALSE(heard_.Status().loaded);
  EXPECT_FALSE(heard_.Channel(0).held()[64]);
  Play(10);
  EXPECT_TRUE(heard_.Status().loaded);
  EXPECT_FALSE(heard_.Channel(0).muted);
  RenderMs(20);
  EXPECT_TRUE(heard_.Channel(0).held()[64]);
  EXPECT_TRUE(heard_.ClockRuns());
  player_.ToggleMuted(0);
  EXPECT_TRUE(heard_.Channel(0).muted);
  player_.TogglePause();
  EXPECT_FALSE(heard_.ClockRuns());
  EXPECT_FALSE(heard_.Status().running);
  tracker::Player tracker;  // no module: no channels
  heard_.Switch(tracker);
  EXPECT_EQ(heard_.Status().channels, 0);
  EXPECT_FALSE(heard_.Channel(0).held()[64]);
  EXPECT_FALSE(heard_.Status().loaded);
  EXPECT_FALSE(heard_.Channel(0).muted);
  heard_.Switch(player_);
  EXPECT_TRUE(heard_.Status().loaded) << "the player's state, after another back end's";
  EXPECT_TRUE(heard_.Channel(0).muted);
}

TEST_F(HeardStateTest, KeysLightAndThePeakComesWhenTheNoteIsHeard) {
  sink_.SetLatencyProbe([] { return kLatencyFrames; });
  Play(10);
  RenderMs(60);  // the note began 50 ms ago: rendered, not heard yet
  EXPECT_TRUE(player_.channel(0).velocity[64] != 0);
  EXPECT_FALSE(heard_.Channel(0).held()[64]);
  EXPECT_EQ(heard_.TakeNoteOnPeaks()[0], 0);
  RenderMs(55);  // 105 ms after it began: heard
  EXPECT_TRUE(heard_.Channel(0).held()[64]);
  EXPECT_EQ(heard_.TakeNoteOnPeaks()[0], 100);
  EXPECT_EQ(heard_.TakeNoteOnPeaks()[0], 0) << "a peak is taken once";
  RenderMs(190);  // the note-off at 210 ms is heard at 310 ms
  EXPECT_TRUE(heard_.Channel(0).held()[64]);
  RenderMs(10);
  EXPECT_FALSE(heard_.Channel(0).held()[64]);
}

// Without a device, sound rendered ahead in batches is heard at the clock.
TEST_F(HeardStateTest, SoundRenderedAheadOfTheClockIsHeardAtTheClock) {
  sink_.SetSource([this](int16_t* out, size_t frames) { heard_.Render(out, frames); });
  sink_.SetBatch(AudioSink::kRealTimeBatchFrames);
  Play(10);
  sink_.Advance(1'000'000);  // 1 ms: 100 ms rendered, the note among them
  EXPECT_TRUE(player_.channel(0).velocity[64] != 0);
  EXPECT_FALSE(heard_.Channel(0).held()[64]);
  sink_.Advance(15'000'000);
  EXPECT_EQ(sink_.frames_rendered(), AudioSink::kRealTimeBatchFrames) << "nothing more rendered";
  EXPECT_TRUE(heard_.Channel(0).held()[64]);
  EXPECT_EQ(heard_.TakeNoteOnPeaks()[0], 100);
  sink_.Advance(209'000'000);
  EXPECT_TRUE(heard_.Channel(0).held()[64]);
  sink_.Advance(212'000'000);  // the note-off at 210 ms
  EXPECT_FALSE(heard_.Channel(0).held()[64]);
}

// A back end with fewer channels shows nothing on the others, whatever the ring's entry held
// there before (1.5 s of states: the entry heard at 1.55 s was last written at 45 ms).
TEST_F(HeardStateTest, ChannelsBeyondTheBackEndsCountShowNothing) {
  sink_.SetLatencyProbe([] { return kLatencyFrames; });
  Play(10);
  RenderMs(150);
  ASSERT_TRUE(heard_.Channel(0).held()[64]);
  tracker::Player tracker;  // no module: no channels
  heard_.Switch(tracker);
  RenderMs(1550);
  EXPECT_EQ(heard_.Status().channels, 0);
  EXPECT_FALSE(heard_.Channel(0).held()[64]);
  EXPECT_EQ(heard_.TakeNoteOnPeaks()[0], 0);
}

// Idle, the history takes no new record: the newest stands for the time since, and a change
// is recorded and heard as before.
TEST_F(HeardStateTest, NothingIsRecordedWhileNoStateChanges) {
  sink_.SetLatencyProbe([] { return kLatencyFrames; });
  RenderMs(500);  // the synthesizer is found quiet after 250 ms
  const size_t empty = heard_.history().size();
  RenderMs(1000);
  EXPECT_EQ(heard_.history().size(), empty) << "nothing loaded";
  EXPECT_FALSE(heard_.Status().loaded);
  Play(10);
  RenderMs(300);
  player_.Stop();
  RenderMs(2000);  // the stop is heard, the meters are down, the synthesizer is quiet
  const size_t idle = heard_.history().size();
  RenderMs(1000);
  EXPECT_EQ(heard_.history().size(), idle);
  EXPECT_TRUE(heard_.Status().loaded);
  EXPECT_FALSE(heard_.ClockRuns());
  EXPECT_FALSE(heard_.Channel(0).held()[64]);
  player_.ToggleMuted(0);
  RenderMs(50);
  EXPECT_EQ(heard_.history().size(), idle + 1);
  EXPECT_FALSE(heard_.Channel(0).muted) << "not heard yet";
  RenderMs(60);
  EXPECT_TRUE(heard_.Channel(0).muted);
  tracker::Player tracker;
  heard_.Switch(tracker);
  RenderMs(10);
  EXPECT_EQ(heard_.history().size(), idle + 2) << "another back end is a change";
}

TEST_F(HeardStateTest, TheClockRunsOnceTheSongStartedLastIsHeard) {
  sink_.SetLatencyProbe([] { return kLatencyFrames; });
  RenderMs(200);  // nothing playing
  Play(500);
  RenderMs(50);
  EXPECT_FALSE(heard_.ClockRuns()) << "still the silence before the start";
  RenderMs(60);
  EXPECT_TRUE(heard_.ClockRuns());
  EXPECT_TRUE(heard_.Status().loaded);
  player_.Restart();
  RenderMs(50);
  EXPECT_FALSE(heard_.ClockRuns()) << "the song before the restart is still heard";
  RenderMs(60);
  EXPECT_TRUE(heard_.ClockRuns());
}

}  // namespace
}  // namespace kavo::test
