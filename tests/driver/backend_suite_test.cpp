// What every back end does alike, run over each family with a small song of its own: keys
// follow the song, mute and solo are heard in the sound, loops are counted and the fade comes
// after them, the user's fade, pause, fast forward, restart, and a damaged file refused while
// the music goes on. A new family adds one traits struct to Families.
#include "demogen/tracker_writer.h"
#include "driver/adlib/adlib_family_traits.h"
#include "driver/backend.h"
#include "driver/console/console_family_traits.h"
#include "driver/logs/logs_family_traits.h"
#include "driver/midi/player.h"
#include "driver/smf_builder.h"
#include "driver/tracker/tracker_player.h"
#include "support/tone_strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

namespace kavo::test {
namespace {

// Each family's traits: Make() gives a back end; TwoChannels() a song whose channels 0 and 1
// each hold one key (kKey, with kVelocity) from the start for at least three seconds, heard as a
// tone of kHz, and nothing after 6 s; Looping(), a song that loops as a whole every kPassSeconds;
// Damaged(), a file of the family that cannot be played, refused with kDamaged (an empty
// file with kEmpty).

struct MidiFamily {
  static std::unique_ptr<Backend> Make() {
    return std::make_unique<midi::Player>(
        std::vector<std::string>{"/usr/share/sounds/sf2/TimGM6mb.sf2"});
  }
  static constexpr uint16_t kPpq = 500;  // at the default tempo, one tick is 1 ms
  // An organ note on channels 0 and 1 each (5 s), then silence to 6 s.
  static Bytes TwoChannels() {
    return Smf(
        1, kPpq,
        {TrackBytes{}.Raw(0, {0xC0, 16}).Raw(0, {0x90, 60, 110}).Raw(5000, {0x80, 60, 0}).End(1000),
         TrackBytes{}.Raw(0, {0xC1, 19}).Raw(0, {0x91, 67, 110}).Raw(5000, {0x81, 67, 0}).End()});
  }
  static constexpr int kKey[2] = {60, 67};
  static constexpr uint8_t kVelocity[2] = {110, 110};
  static constexpr double kHz[2] = {261.6, 392.0};
  // CC 111 makes the whole song its loop: a 0.2 s note.
  static Bytes Looping() {
    return Smf(0, kPpq,
               {TrackBytes{}
                    .Raw(0, {0xB0, 111, 0})
                    .Raw(0, {0x90, 72, 100})
                    .Raw(200, {0x80, 72, 0})
                    .End()});
  }
  static constexpr double kPassSeconds = 0.2;
  static constexpr double kTailSeconds = 1.0;  // midi::Player::kEndTailFrames
  static Bytes Damaged() { return Bytes{'M', 'T', 'h', 'd'}; }
  static constexpr LoadError kDamaged = LoadError::kBrokenMidi;
  static constexpr LoadError kEmpty = LoadError::kNotMidi;
};

struct TrackerFamily {
  static std::unique_ptr<Backend> Make() { return std::make_unique<tracker::Player>(); }
  // Speed 6 at tempo 125: a row is 120 ms. Channel 0 plays C-5 and channel 1 C-6, each once at
  // row 0 of a 64-row pattern, on a square cycle of 32 samples; the pattern ends the song, or
  // jumps back to its start at its last row.
  static demo::TrackerSong Song(bool loops) {
    demo::TrackerSong s;
    s.title = "Suite";
    s.channels = 4;
    s.orders = {0};
    s.patterns.emplace_back(64, 4);
    s.samples = {{"Square", demo::SquareCycle(60), 0, 32}};
    s.At(0, 0, 0) = {demo::NoteOf(5, 0), 1};
    s.At(0, 0, 1) = {demo::NoteOf(6, 0), 1};
    if (loops) s.At(0, 63, 3).effect = 0x0B;  // position jump to order 0
    return s;
  }
  static Bytes TwoChannels() { return demo::WriteMod(Song(false)); }
  static constexpr int kKey[2] = {60, 72};
  static constexpr uint8_t kVelocity[2] = {127, 127};
  // ProTracker's periods 428 and 214 at the Amiga's clock, 32 samples a cycle.
  static constexpr double kHz[2] = {259, 518};
  static Bytes Looping() { return demo::WriteMod(Song(true)); }
  static constexpr double kPassSeconds = 64 * 0.12;
  static constexpr double kTailSeconds = 0;
  static Bytes Damaged() {
    const Bytes mod = TwoChannels();
    return Bytes(mod.begin(), mod.begin() + 600);  // cut in its sample table
  }
  static constexpr LoadError kDamaged = LoadError::kBrokenModule;
  static constexpr LoadError kEmpty = LoadError::kBrokenModule;
};

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

bool Silent(const std::vector<int16_t>& s) {
  return std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; });
}

template <typename Family>
class BackendSuite : public testing::Test {
 protected:
  void Load(const Bytes& file, PlayerSettings settings = {}) {
    backend_->SetSettings(settings);
    ASSERT_EQ(backend_->Load(file), LoadError::kNone);
  }
  // Renders in 20 ms blocks, as an audio device asks; returns the sound.
  std::vector<int16_t> Render(size_t frames) {
    std::vector<int16_t> out(frames * 2);
    for (size_t done = 0; done < frames; done += 960) {
      backend_->Render(out.data() + done * 2, std::min<size_t>(960, frames - done));
    }
    return out;
  }
  std::vector<int16_t> RenderSeconds(double seconds) {
    return Render(static_cast<size_t>(seconds * Backend::kRateHz));
  }
  uint8_t Velocity(int channel) {
    return backend_->channel(channel).velocity[Family::kKey[channel]];
  }

  std::unique_ptr<Backend> backend_ = Family::Make();
};

using adlib::test::AdlibFamily;
using console::test::ConsoleFamily;
using logs::test::LogsFamily;
using Families = testing::Types<MidiFamily, TrackerFamily, LogsFamily, AdlibFamily, ConsoleFamily>;
class FamilyNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, MidiFamily>      ? "Midi"
           : std::is_same_v<T, LogsFamily>    ? "Logs"
           : std::is_same_v<T, AdlibFamily>   ? "Adlib"
           : std::is_same_v<T, ConsoleFamily> ? "Console"
                                              : "Tracker";
  }
};
TYPED_TEST_SUITE(BackendSuite, Families, FamilyNames);

TYPED_TEST(BackendSuite, KeysFollowTheSongAndPeaksAreTakenOnce) {
  this->Load(TypeParam::TwoChannels());
  this->RenderSeconds(0.1);
  EXPECT_EQ(this->Velocity(0), TypeParam::kVelocity[0]);
  EXPECT_EQ(this->Velocity(1), TypeParam::kVelocity[1]);
  EXPECT_TRUE(this->backend_->channel(0).used);
  EXPECT_TRUE(this->backend_->channel(2).held().none());
  const auto peaks = this->backend_->TakeNoteOnPeaks();
  EXPECT_EQ(peaks[0], TypeParam::kVelocity[0]);
  EXPECT_EQ(peaks[1], TypeParam::kVelocity[1]);
  EXPECT_EQ(this->backend_->TakeNoteOnPeaks()[0], 0);
  EXPECT_GT(this->backend_->channel(0).level, 0.01f);
  // Stop: nothing sounds and no key is held.
  this->backend_->Stop();
  EXPECT_TRUE(this->backend_->channel(0).held().none());
  EXPECT_FALSE(this->backend_->TakeFinished()) << "a stop is not the song's end";
}

TYPED_TEST(BackendSuite, MuteAndSoloSilenceTheirChannelsInTheSound) {
  struct Case {
    std::string_view name;
    void (*act)(Backend&);
    bool first, second;
  };
  for (const Case& c :
       {Case{"all on", [](Backend&) {}, true, true},
        Case{"channel 0 muted", [](Backend& b) { b.SetMuted(0, true); }, false, true},
        Case{"channel 0 toggled twice",
             [](Backend& b) {
               b.ToggleMuted(0);
               b.ToggleMuted(0);
             },
             true, true},
        Case{"channel 0 solo", [](Backend& b) { b.Solo(0); }, true, false},
        Case{"channel 1 solo", [](Backend& b) { b.Solo(1); }, false, true}}) {
    SCOPED_TRACE(c.name);
    for (int ch = 0; ch < kMaxChannels; ++ch) this->backend_->SetMuted(ch, false);
    this->Load(TypeParam::TwoChannels());
    c.act(*this->backend_);
    this->RenderSeconds(0.1);  // the change takes hold
    const auto sound = this->RenderSeconds(0.7);
    const double first = Strength(sound, TypeParam::kHz[0]);
    const double second = Strength(sound, TypeParam::kHz[1]);
    EXPECT_EQ(first > 0.005, c.first) << first;
    EXPECT_EQ(second > 0.005, c.second) << second;
    EXPECT_EQ(this->backend_->channel(0).muted, !c.first);
    EXPECT_EQ(this->backend_->channel(1).muted, !c.second);
    EXPECT_EQ(this->Velocity(0) > 0, c.first) << "a muted channel holds no key";
    EXPECT_EQ(this->backend_->channel(0).level > 0.001f, c.first);
  }
  // Solo mutes every other channel of the family.
  this->backend_->Solo(1);
  for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(this->backend_->channel(ch).muted, ch != 1) << ch;
}

TYPED_TEST(BackendSuite, AMutedChannelLeavesNoStuckNotes) {
  this->Load(TypeParam::TwoChannels());
  this->RenderSeconds(0.1);
  ASSERT_EQ(this->Velocity(1), TypeParam::kVelocity[1]);
  this->backend_->SetMuted(1, true);
  this->RenderSeconds(2.0);
  const ChannelState muted = this->backend_->channel(1);
  EXPECT_TRUE(muted.muted);
  EXPECT_TRUE(muted.held().none());
  EXPECT_FALSE(muted.releasing.any());
  EXPECT_LT(muted.level, 0.001f);
  EXPECT_GT(this->backend_->channel(0).level, 0.01f);
  // Switching it on again brings back nothing until its next note.
  this->backend_->ToggleMuted(1);
  this->RenderSeconds(0.1);
  EXPECT_FALSE(this->backend_->channel(1).muted);
  EXPECT_TRUE(this->backend_->channel(1).held().none());
  EXPECT_FALSE(this->backend_->channel(1).releasing.any());
}

TYPED_TEST(BackendSuite, LoopsAreCountedAndTheFadeComesAfterThem) {
  struct Case {
    std::string_view name;
    int loops_before_fade;
    bool plays_once;
    bool ends;
  };
  constexpr double kPass = TypeParam::kPassSeconds;
  for (const Case& c : {Case{"after 2 loops", 2, false, true},
                        Case{"play once", PlayerSettings::kPlayOnce, true, true},
                        Case{"never fade", PlayerSettings::kLoopForEver, false, false}}) {
    SCOPED_TRACE(c.name);
    PlayerSettings s;
    s.loops_before_fade = c.loops_before_fade;
    this->Load(TypeParam::Looping(), s);
    EXPECT_TRUE(this->backend_->status().loops);
    const double expected_end =
        c.plays_once ? kPass + TypeParam::kTailSeconds : 2 * kPass + Backend::kAutoFadeSeconds;
    const double limit = 2 * kPass + Backend::kAutoFadeSeconds + 1.5;
    double finished_s = 0;
    bool fading_early = false;
    for (int window = 1; window * 0.1 < limit && finished_s == 0; ++window) {
      this->RenderSeconds(0.1);
      if (window * 0.1 < 2 * kPass - 0.15 && this->backend_->status().fading) fading_early = true;
      if (this->backend_->TakeFinished()) finished_s = window * 0.1;
    }
    EXPECT_FALSE(fading_early);
    if (c.ends) {
      EXPECT_NEAR(finished_s, expected_end, 0.15);
      EXPECT_EQ(this->backend_->status().state, PlayState::kStopped);
      EXPECT_FALSE(this->backend_->TakeFinished()) << "finished once";
    } else {
      EXPECT_EQ(finished_s, 0);
      EXPECT_TRUE(this->backend_->status().running());
    }
    const int loops = this->backend_->status().loop_count;
    if (c.plays_once) {
      EXPECT_EQ(loops, 0);
    } else {
      // Loops go on through the fade: as many passes as fit in the time rendered.
      EXPECT_NEAR(loops, static_cast<int>((c.ends ? expected_end : limit) / kPass), 2);
    }
  }
}

TYPED_TEST(BackendSuite, FadeOutEndsInSilenceAndTheSongHasFinished) {
  this->Load(TypeParam::TwoChannels());
  this->RenderSeconds(0.1);
  this->backend_->FadeOut(0.1);
  EXPECT_TRUE(this->backend_->status().fading);
  this->RenderSeconds(0.11);
  EXPECT_EQ(this->backend_->status().state, PlayState::kStopped);
  EXPECT_FALSE(this->backend_->status().fading);
  EXPECT_TRUE(Silent(this->RenderSeconds(0.1)));
  EXPECT_EQ(this->Velocity(0), 0);
  // The end of the fade is the song's end, once, for the play mode to go on.
  EXPECT_TRUE(this->backend_->TakeFinished());
  EXPECT_FALSE(this->backend_->TakeFinished());
  this->backend_->Eject();
  EXPECT_FALSE(this->backend_->status().loaded);
}

TYPED_TEST(BackendSuite, PauseHoldsEverything) {
  this->Load(TypeParam::TwoChannels());
  this->RenderSeconds(0.1);
  this->backend_->TogglePause();
  const uint64_t at = this->backend_->status().position_frames;
  EXPECT_FALSE(this->backend_->status().running());
  EXPECT_TRUE(this->backend_->status().paused);
  EXPECT_EQ(Rms(this->Render(4800)), 0.0);
  EXPECT_EQ(this->backend_->status().position_frames, at);
  EXPECT_EQ(this->Velocity(0), TypeParam::kVelocity[0]) << "held keys stay held";
  this->backend_->TogglePause();
  EXPECT_GT(Rms(this->Render(4800)), 100.0);
  EXPECT_EQ(this->backend_->status().position_frames, at + 4800);
}

// Stopped, once its meters are down, a back end renders silence without its family's render:
// the change count, which each render of the family moves on, stands still until a control.
TYPED_TEST(BackendSuite, AStoppedBackEndComesToRestAndItsRenderChangesNothing) {
  Backend& backend = *this->backend_;
  this->Load(TypeParam::TwoChannels());
  uint64_t count = backend.change_count();
  this->RenderSeconds(0.1);
  EXPECT_GT(backend.change_count(), count) << "a song playing changes";
  backend.Stop();
  bool rests = false;
  for (int second = 0; second < 60 && !rests; ++second) {
    count = backend.change_count();
    this->RenderSeconds(1.0);
    rests = backend.change_count() == count;
  }
  ASSERT_TRUE(rests) << "the meters never came down";
  const int channels = backend.channel_count();
  for (int ch = 0; ch < channels; ++ch) EXPECT_EQ(backend.channel(ch).level, 0.0f);
  EXPECT_TRUE(Silent(this->RenderSeconds(0.5)));
  EXPECT_EQ(backend.change_count(), count);
  backend.ToggleMuted(0);
  EXPECT_GT(backend.change_count(), count) << "a control is a change";
  EXPECT_TRUE(backend.channel(0).muted);
}

TYPED_TEST(BackendSuite, FastForwardPlaysFourTimesAsFast) {
  this->Load(TypeParam::TwoChannels());
  this->backend_->ToggleFastForward();
  EXPECT_TRUE(this->backend_->status().fast_forward);
  this->Render(4800);
  EXPECT_EQ(this->backend_->status().position_frames, 4800u * Backend::kFastForwardSpeed);
  this->backend_->SetFastForward(false);
  this->Render(4800);
  EXPECT_EQ(this->backend_->status().position_frames, 4800u * (Backend::kFastForwardSpeed + 1));
}

TYPED_TEST(BackendSuite, RestartGoesBackToTheStartAndKeepsTheMutes) {
  this->Load(TypeParam::TwoChannels());
  const uint32_t starts = this->backend_->status().start_count;
  this->RenderSeconds(1.0);
  this->backend_->SetMuted(1, true);
  this->backend_->SetFastForward(true);
  this->backend_->FadeOut(1.0);
  this->backend_->Restart();
  const PlayerStatus s = this->backend_->status();
  EXPECT_EQ(s.position_frames, 0u);
  EXPECT_EQ(s.loop_count, 0);
  EXPECT_FALSE(s.fading);
  EXPECT_FALSE(s.fast_forward);
  EXPECT_TRUE(s.running());
  EXPECT_EQ(s.start_count, starts + 1);
  this->Render(480);
  EXPECT_EQ(this->Velocity(0), TypeParam::kVelocity[0]);
  EXPECT_TRUE(this->backend_->channel(1).muted);
  EXPECT_EQ(this->Velocity(1), 0);
}

TYPED_TEST(BackendSuite, ADamagedFileIsRefusedAndTheMusicGoesOn) {
  this->Load(TypeParam::TwoChannels());
  this->RenderSeconds(0.1);
  const std::string title = this->backend_->Info()[0].text;
  const Bytes damaged = TypeParam::Damaged();
  for (size_t size : {damaged.size(), size_t{0}}) {
    SCOPED_TRACE(size);
    const LoadError error = this->backend_->Load(std::span(damaged).first(size));
    EXPECT_EQ(error, size                                            ? TypeParam::kDamaged
                     : TypeParam::kDamaged == LoadError::kBrokenMidi ? LoadError::kNotMidi
                                                                     : TypeParam::kDamaged);
    EXPECT_FALSE(LoadErrorMessage(error).empty());
    EXPECT_TRUE(this->backend_->status().running());
    EXPECT_GT(Rms(this->Render(4800)), 100.0) << "the music before plays on";
    EXPECT_EQ(this->backend_->Info()[0].text, title);
  }
}

TYPED_TEST(BackendSuite, OneSongAndNoOther) {
  EXPECT_EQ(this->backend_->StartSong(0), LoadError::kNoSuchSong) << "nothing loaded";
  this->Load(TypeParam::TwoChannels());
  EXPECT_EQ(this->backend_->song_count(), 1);
  EXPECT_EQ(this->backend_->StartSong(1), LoadError::kNoSuchSong);
  EXPECT_TRUE(this->backend_->status().running()) << "the song goes on";
  EXPECT_EQ(this->backend_->StartSong(0), LoadError::kNone);
  EXPECT_EQ(this->backend_->song(), 0);
}

}  // namespace
}  // namespace kavo::test
