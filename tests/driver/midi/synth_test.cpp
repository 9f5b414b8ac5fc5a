#include "driver/midi/synth.h"

#include "driver/midi/player.h"
#include "driver/smf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <link.h>
#include <string>
#include <vector>

namespace kavo::midi {
namespace {

// A file that says it is a soundfont and is not: FluidSynth looks into it and says why not.
// Each test has a file of its own, as tests run side by side.
std::string BrokenSoundfont() {
  const std::string path = testing::TempDir() + "/broken-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".sf2";
  std::ofstream out(path, std::ios::binary);
  const char header[] = {'R', 'I', 'F', 'F', 64, 0, 0, 0, 's', 'f', 'b', 'k', 'L', 'I', 'S', 'T'};
  out.write(header, sizeof header);
  return path;
}

bool FluidSynthIsLoaded() {
  return dl_iterate_phdr(
             [](dl_phdr_info* info, size_t, void*) {
               return info->dlpi_name != nullptr &&
                              std::strstr(info->dlpi_name, "libfluidsynth") != nullptr
                          ? 1
                          : 0;
             },
             nullptr) != 0;
}

// A run that plays no MIDI never loads FluidSynth: settings and a handler wait for it.
TEST(SynthTest, FluidSynthIsLoadedWhenTheFirstSynthesizerStarts) {
  std::vector<std::string> messages;
  SetSynthMessageHandler([&](std::string_view m) { messages.emplace_back(m); });
  Synth synth(48000);
  synth.SetGain(0.5f);
  synth.SetReverb(0);
  synth.SystemReset();
  synth.AllSoundsOff(0);
  Synth::Block block;
  synth.Process(Synth::kMaxBlockFrames, block);
  EXPECT_EQ(synth.ActiveVoices(), 0);
  EXPECT_FALSE(FluidSynthIsLoaded());
  synth.NoteOn(0, 60, 100);
  EXPECT_TRUE(FluidSynthIsLoaded());
  // The handler set before the load gets FluidSynth's words after it.
  const std::string broken = BrokenSoundfont();
  EXPECT_FALSE(synth.LoadSoundfont(broken));
  EXPECT_FALSE(messages.empty());
  SetSynthMessageHandler(nullptr);
  std::remove(broken.c_str());
}

TEST(SynthTest, FluidSynthsMessagesReachTheHandlerOnlyWhenThereIsOne) {
  const std::string path = BrokenSoundfont();
  std::vector<std::string> messages;
  SetSynthMessageHandler([&](std::string_view m) { messages.emplace_back(m); });
  {
    Synth synth(48000);
    EXPECT_FALSE(synth.LoadSoundfont(path));
    ASSERT_FALSE(messages.empty());
    // The reason the load failed is among them, as one line.
    EXPECT_NE(std::find(messages.begin(), messages.end(), synth.load_error()), messages.end());
    for (const std::string& m : messages) EXPECT_EQ(m.find('\n'), std::string::npos) << m;
  }
  SetSynthMessageHandler(nullptr);
  messages.clear();
  Synth synth(48000);
  EXPECT_FALSE(synth.LoadSoundfont(path));
  EXPECT_FALSE(synth.load_error().empty());  // still known to the driver
  EXPECT_TRUE(messages.empty());
  std::remove(path.c_str());
}

// The soundfont is taken by its header at start and loaded with the first song; one that then
// fails to load gives way to the next of the list, or to silence with the reason kept.
TEST(SynthTest, TheSoundfontLoadsWithTheFirstSongAndABrokenOneGivesWay) {
  const std::string broken = BrokenSoundfont();
  const std::string good = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  const test::Bytes song =
      test::Smf(0, 480, {test::TrackBytes{}.Raw(0, {0x90, 64, 100}).Raw(480, {0x80, 64, 0}).End()});
  std::vector<int16_t> out(2 * 9600);
  auto loud = [&](Player& p) {
    p.Render(out.data(), 9600);
    return std::any_of(out.begin(), out.end(), [](int16_t v) { return v > 1000 || v < -1000; });
  };

  Player fallback({"/no/such.sf2", broken, good});
  EXPECT_TRUE(fallback.has_soundfont());
  EXPECT_EQ(fallback.soundfont(), broken)
      << "the missing one is passed over, the broken one not yet";
  ASSERT_EQ(fallback.Load(song), LoadError::kNone);
  EXPECT_EQ(fallback.soundfont(), good);
  EXPECT_TRUE(loud(fallback));

  Player none({broken});
  ASSERT_EQ(none.Load(song), LoadError::kNone);  // the song plays, silent
  EXPECT_FALSE(none.has_soundfont());
  EXPECT_EQ(none.soundfont(), "");
  EXPECT_FALSE(none.soundfont_error().empty());
  EXPECT_FALSE(loud(none));
  std::remove(broken.c_str());
}

// FluidSynth itself starts with the soundfont or the first event; the gain and the effects set
// before then are the ones it starts with.
TEST(SynthTest, SettingsMadeBeforeFluidSynthStartsHold) {
  struct Loudness {
    double note, tail;
  };
  auto loudness = [](float gain, double reverb) {
    Synth synth(48000);
    synth.SetGain(gain);
    synth.SetReverb(reverb);
    synth.SetChorus(0);
    EXPECT_TRUE(synth.LoadSoundfont("/usr/share/sounds/sf2/TimGM6mb.sf2"));
    synth.ProgramChange(0, 16);  // an organ: no tail of its own to speak of
    synth.NoteOn(0, 60, 110);
    auto rms = [&](int blocks) {
      Synth::Block block;
      double sum = 0;
      for (int b = 0; b < blocks; ++b) {
        synth.Process(Synth::kMaxBlockFrames, block);
        for (const auto* out : {&block.dry[0], &block.dry[1], &block.fx[0], &block.fx[1]}) {
          for (float v : *out) sum += double(v) * v;
        }
      }
      return std::sqrt(sum / (blocks * Synth::kMaxBlockFrames * 2.0));
    };
    const double note = rms(375);  // half a second
    synth.NoteOff(0, 60);
    rms(75);  // the release
    return Loudness{note, rms(150)};
  };
  const Loudness dry = loudness(0.4f, 0);
  ASSERT_GT(dry.note, 0.003);
  EXPECT_NEAR(loudness(0.1f, 0).note / dry.note, 0.25, 0.05);
  EXPECT_GT(loudness(0.4f, 1.0).tail, 4 * dry.tail + 1e-4) << "the reverb was not turned on";
}

}  // namespace
}  // namespace kavo::midi
