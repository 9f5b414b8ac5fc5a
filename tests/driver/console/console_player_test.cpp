// The console family: the lit key of each voice is the nearest semitone to the tone its chip
// plays, across each chip's range; glides, noise and silence; mute by what is heard; songs,
// tags, labels and lengths of the formats.
#include "driver/console/console_player.h"

#include "demogen/console_writer.h"
#include "driver/console/console_format.h"
#include "driver/console/gme_file.h"
#include "driver/console/voice_pitch.h"
#include "support/tone_strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

namespace kavo::console::test {
namespace {

using demo::Bytes;
using demo::ChipScript;
using kavo::test::Strength;

double KeyHz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

class ConsoleTest : public testing::Test {
 protected:
  void Load(const Bytes& file, PlayerSettings settings = {}) {
    player_.SetSettings(settings);
    ASSERT_EQ(player_.Load(file), LoadError::kNone);
  }
  std::vector<int16_t> RenderSeconds(double seconds) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * Backend::kRateHz) * 2);
    for (size_t done = 0; done < out.size() / 2; done += 960) {
      player_.Render(out.data() + done * 2, std::min<size_t>(960, out.size() / 2 - done));
    }
    return out;
  }
  // The one key a voice lights, -1 for none, -2 for several.
  int Key(int voice) const {
    const std::bitset<128> held = player_.channel(voice).held();
    if (held.none()) return -1;
    if (held.count() > 1) return -2;
    for (int k = 0; k < 128; ++k) {
      if (held[k]) return k;
    }
    return -1;
  }

  Player player_;
};

// One song a tone: each chip's tone channel at the register nearest to a key, every third key
// over its range; the key expected is the nearest to the pitch that register gives. (POKEY's
// eight-bit divider on its 64 kHz clock reaches down to key 47.)
TEST_F(ConsoleTest, TheKeyLitIsTheNearestSemitoneToEachHeldTone) {
  struct Chip {
    std::string_view name;
    int voice;
    int low_key, high_key;
    std::function<uint16_t(double)> reg;
    std::function<double(uint16_t)> hz;
    std::function<void(ChipScript&, uint16_t)> tone;
    std::function<Bytes(const std::vector<ChipScript>&)> file;
  };
  const auto nsf = [](const std::vector<ChipScript>& songs) {
    return demo::Nsf(songs, {"Tones", "", ""});
  };
  const auto gbs = [](const std::vector<ChipScript>& songs) {
    return demo::Gbs(songs, {"Tones", "", ""});
  };
  const Chip chips[] = {
      {"NES square", 0, 33, 108, demo::NesSquarePeriod, demo::NesSquareHz,
       [](ChipScript& s, uint16_t r) { demo::NesSquareTone(s, 0, r); }, nsf},
      {"NES triangle", 2, 21, 108, demo::NesTrianglePeriod, demo::NesTriangleHz,
       demo::NesTriangleTone, nsf},
      {"Game Boy square", 0, 36, 108, demo::GbSquareRegister, demo::GbSquareHz,
       [](ChipScript& s, uint16_t r) {
         demo::GbSoundOn(s);
         demo::GbSquareTone(s, 0, r);
       },
       gbs},
      {"Game Boy wave", 2, 24, 108, demo::GbWaveRegister, demo::GbWaveHz,
       [](ChipScript& s, uint16_t r) {
         demo::GbSoundOn(s);
         demo::GbWaveTone(s, r);
       },
       gbs},
      {"MSX PSG square", 1, 21, 108, demo::MsxPsgPeriod, demo::MsxPsgHz,
       [](ChipScript& s, uint16_t r) { demo::MsxPsgTone(s, 1, r); }, demo::Kss},
      {"ZX Spectrum PSG square", 2, 21, 108, demo::SpectrumPsgPeriod, demo::SpectrumPsgHz,
       [](ChipScript& s, uint16_t r) { demo::MsxPsgTone(s, 2, r); },
       [](const std::vector<ChipScript>& songs) { return demo::Ay(songs, ""); }},
      {"PC Engine wave", 3, 24, 108, demo::PcEnginePeriod, demo::PcEngineHz,
       [](ChipScript& s, uint16_t r) { demo::PcEngineTone(s, 3, r); }, demo::Hes},
      {"Atari POKEY tone", 0, 48, 96, demo::PokeyDivider,
       [](uint16_t r) { return demo::PokeyHz(static_cast<uint8_t>(r)); },
       [](ChipScript& s, uint16_t r) { demo::PokeyTone(s, 0, static_cast<uint8_t>(r)); },
       [](const std::vector<ChipScript>& songs) {
         return demo::Sap(songs, {"", "", ""}, "Tones");
       }},
  };
  for (const Chip& chip : chips) {
    std::vector<ChipScript> songs;
    std::vector<int> expected;
    std::vector<double> true_hz;
    std::vector<int> keys;
    for (int key = chip.low_key; key < chip.high_key; key += 3) keys.push_back(key);
    keys.push_back(chip.high_key);
    for (const int key : keys) {
      const uint16_t reg = chip.reg(KeyHz(key));
      ChipScript s;
      chip.tone(s, reg);
      s.Wait(60);
      songs.push_back(s);
      true_hz.push_back(chip.hz(reg));
      expected.push_back(VoicePitch::KeyOf(true_hz.back()));
    }
    Load(chip.file(songs));
    for (size_t i = 0; i < songs.size(); ++i) {
      SCOPED_TRACE(testing::Message() << chip.name << " at " << true_hz[i] << " Hz");
      ASSERT_EQ(player_.StartSong(static_cast<int>(i)), LoadError::kNone);
      RenderSeconds(0.2);
      EXPECT_EQ(Key(chip.voice), expected[i]);
    }
  }
}

// The SNES DSP plays samples: a file a tone, a 16-sample square on voice 1 at the pitch register
// nearest to each third key from C2 to C7.
TEST_F(ConsoleTest, TheKeyLitIsTheNearestSemitoneToAnSpcVoicesTone) {
  for (int key = 36; key <= 96; key += 3) {
    const auto pitch = static_cast<uint16_t>(std::lround(KeyHz(key) * 16.0 / 32000.0 * 0x1000));
    const double hz = demo::SpcSquareHz(pitch);
    SCOPED_TRACE(testing::Message() << "SPC at " << hz << " Hz");
    Load(demo::Spc({0, pitch}, "Tone", {}, 0));
    RenderSeconds(0.2);
    EXPECT_EQ(Key(1), VoicePitch::KeyOf(hz));
    EXPECT_EQ(Key(0), -1) << "a voice at pitch 0 is silent";
  }
}

// A square gliding up an octave over two seconds lights each key on the way, in order.
TEST_F(ConsoleTest, AGlideLightsTheKeysItPasses) {
  ChipScript s;
  const uint16_t from = demo::NesSquarePeriod(KeyHz(60)), to = demo::NesSquarePeriod(KeyHz(72));
  demo::NesSquareTone(s, 0, from);
  for (int frame = 1; frame <= 120; ++frame) {
    const auto period = static_cast<uint16_t>(from - (from - to) * frame / 120);
    s.Wait(1).Write(demo::kNesSquare1 + 2, static_cast<uint8_t>(period));
    if ((period >> 8) != ((from - (from - to) * (frame - 1) / 120) >> 8)) {
      s.Write(demo::kNesSquare1 + 3, static_cast<uint8_t>(0x08 | period >> 8));
    }
  }
  s.Wait(30);
  Load(demo::Nsf({s}, {"Glide", "", ""}));
  std::vector<int> keys;
  for (int step = 0; step < 120; ++step) {
    RenderSeconds(0.02);
    const int key = Key(0);
    if (key != -1 && (keys.empty() || keys.back() != key)) keys.push_back(key);
  }
  std::vector<int> expected;
  for (int k = 60; k <= 72; ++k) expected.push_back(k);
  EXPECT_EQ(keys, expected);
}

TEST_F(ConsoleTest, NoiseLightsItsFixedKeyAndASilentVoiceNone) {
  ChipScript s;
  s.Write(demo::kNesNoise, 0x3F).Write(demo::kNesNoise + 2, 0x04).Write(demo::kNesNoise + 3, 0x08);
  s.Wait(30).Write(demo::kNesStatus, 0x00).Wait(60);
  Load(demo::Nsf({s}, {"Noise", "", ""}));
  RenderSeconds(0.2);
  EXPECT_EQ(Key(3), Player::kUnpitchedKey);
  EXPECT_GT(player_.channel(3).level, 0.01f);
  EXPECT_EQ(Key(0), -1) << "a square that never sounded";
  EXPECT_EQ(player_.channel(0).level, 0.0f);
  RenderSeconds(0.5);
  EXPECT_EQ(Key(3), -1) << "the noise has stopped";
}

// The Game Boy's voices muted one by one, listened for in the sound.
TEST_F(ConsoleTest, MutedVoicesAreSilentInTheSound) {
  ChipScript s;
  demo::GbSoundOn(s);
  demo::GbSquareTone(s, 0, demo::GbSquareRegister(440.0));
  demo::GbSquareTone(s, 1, demo::GbSquareRegister(659.3));
  demo::GbWaveTone(s, demo::GbWaveRegister(220.0));
  s.Wait(600);
  const Bytes file = demo::Gbs({s}, {"Three", "", ""});
  const double hz[3] = {440.0, 659.3, 220.0};
  struct Case {
    std::string_view name;
    std::function<void(Backend&)> act;
    bool heard[3];
  };
  const Case cases[] = {
      {"all", [](Backend&) {}, {true, true, true}},
      {"square 1 muted", [](Backend& b) { b.SetMuted(0, true); }, {false, true, true}},
      {"wave muted", [](Backend& b) { b.SetMuted(2, true); }, {true, true, false}},
      {"square 2 solo", [](Backend& b) { b.Solo(1); }, {false, true, false}},
      {"muted and back",
       [](Backend& b) {
         b.SetMuted(0, true);
         b.SetMuted(0, false);
       },
       {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int v = 0; v < 4; ++v) player_.SetMuted(v, false);
    Load(file);
    RenderSeconds(0.2);
    c.act(player_);
    RenderSeconds(0.1);
    const std::vector<int16_t> sound = RenderSeconds(0.5);
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(Strength(sound, hz[v]) > 0.005, c.heard[v]) << v << ": " << Strength(sound, hz[v]);
    }
  }
}

TEST_F(ConsoleTest, SongsTagsAndLengthsComeFromTheFile) {
  ChipScript tone;
  demo::NesSquareTone(tone, 0, demo::NesSquarePeriod(440.0));
  tone.Wait(60);
  ChipScript gb;
  demo::GbSoundOn(gb);
  demo::GbSquareTone(gb, 0, demo::GbSquareRegister(440.0));
  gb.Wait(60);
  ChipScript msx;
  demo::MsxPsgTone(msx, 0, demo::MsxPsgPeriod(440.0));
  msx.Wait(60);
  ChipScript pce;
  demo::PcEngineTone(pce, 0, demo::PcEnginePeriod(440.0));
  pce.Wait(60);
  ChipScript atari;
  demo::PokeyTone(atari, 0, demo::PokeyDivider(440.0));
  atari.Wait(60);
  struct Song {
    std::string title, game, author, copyright, length;
  };
  struct Case {
    std::string_view name;
    Bytes file;
    std::string file_title;
    std::vector<Song> songs;
    std::vector<std::string_view> labels;
  };
  const std::string setting = " (the length setting)";
  const Case cases[] = {
      {"NSF",
       demo::Nsf({tone, tone, tone}, {"Game", "Composer", "1986 Maker"}),
       "Game",
       {{"Game", "Game", "Composer", "1986 Maker", "2:30" + setting},
        {"Game", "Game", "Composer", "1986 Maker", "2:30" + setting},
        {"Game", "Game", "Composer", "1986 Maker", "2:30" + setting}},
       {"SQ1", "SQ2", "TRI", "NOI", "DMC"}},
      {"NSFE: a title and a length each",
       demo::Nsfe({{tone, "Overworld", 95'000}, {tone, "Castle", -1}},
                  {"Quest", "Someone", "2001"}),
       "Quest",
       {{"Overworld", "Quest", "Someone", "2001", "1:35"},
        {"Castle", "Quest", "Someone", "2001", "2:30" + setting}},
       {"SQ1", "SQ2", "TRI", "NOI", "DMC"}},
      {"GBS",
       demo::Gbs({gb, gb}, {"Pocket", "Writer", "1998"}),
       "Pocket",
       {{"Pocket", "Pocket", "Writer", "1998", "2:30" + setting},
        {"Pocket", "Pocket", "Writer", "1998", "2:30" + setting}},
       {"SQ1", "SQ2", "WAV", "NOI"}},
      {"KSS: no tags",
       demo::Kss({msx, msx}),
       "",
       {{"", "", "", "", "2:30" + setting}, {"", "", "", "", "2:30" + setting}},
       {"SQ1", "SQ2", "SQ3", "W1", "W2", "W3", "W4", "W5"}},
      {"HES: no tags, libgme's 256 songs",
       demo::Hes({pce}),
       "",
       std::vector<Song>(256, {"", "", "", "", "2:30" + setting}),
       {"W1", "W2", "W3", "W4", "MU1", "MU2"}},
      {"AY: a name each, the author",
       demo::Ay({msx, msx}, "Composer"),
       "Song 1",
       {{"Song 1", "", "Composer", "", "2:30" + setting},
        {"Song 2", "", "Composer", "", "2:30" + setting}},
       {"W1", "W2", "W3", "BEE"}},
      {"SAP: author, name and date",
       demo::Sap({atari}, {"", "Composer", "1985"}, "Tune"),
       "Tune",
       {{"Tune", "Tune", "Composer", "1985", "2:30" + setting}},
       {"W1", "W2", "W3", "W4"}},
      {"SPC: one song, ID666",
       demo::Spc({0x1000}, "Field", {"Dream", "Artist", ""}, 125),
       "Field",
       {{"Field", "Dream", "Artist", "", "2:05"}},
       {"V1", "V2", "V3", "V4", "V5", "V6", "V7", "V8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsConsoleMusic(c.file));
    EXPECT_EQ(Title(c.file), c.file_title);
    EXPECT_EQ(SongCount(c.file), static_cast<int>(c.songs.size()));
    EXPECT_EQ(WhyNot(c.file), "");
    Load(c.file);
    ASSERT_EQ(player_.song_count(), static_cast<int>(c.songs.size()));
    for (size_t i = 0; i < c.songs.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(player_.StartSong(static_cast<int>(i)), LoadError::kNone);
      const std::vector<InfoText> info = player_.Info();
      ASSERT_EQ(info.size(), 6u);
      EXPECT_EQ(info[0].text, c.songs[i].title);
      EXPECT_EQ(info[1].text, c.songs[i].game);
      EXPECT_EQ(info[3].text, c.songs[i].author);
      EXPECT_EQ(info[4].text, c.songs[i].copyright);
      EXPECT_EQ(info[5].text, c.songs[i].length);
    }
    ASSERT_EQ(player_.channel_count(), static_cast<int>(c.labels.size()));
    for (size_t v = 0; v < c.labels.size(); ++v)
      EXPECT_EQ(player_.channel_label(int(v)), c.labels[v]);
  }
}

TEST_F(ConsoleTest, VoiceNamesBecomeLabelsOfThreeCharacters) {
  struct Case {
    std::string_view name, label;
  };
  for (const Case& c :
       {Case{"Square 1", "SQ1"}, Case{"Triangle", "TRI"}, Case{"Noise", "NOI"}, Case{"DMC", "DMC"},
        Case{"Wave", "WAV"}, Case{"Wave 3", "W3"}, Case{"DSP 8", "V8"}, Case{"FM 2", "FM2"},
        Case{"Saw Wave", "SAW"}, Case{"", ""}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VoiceLabel(c.name), c.label);
  }
}

// Without a length in the file, the setting is the song's pass: the fade after as many as the
// fade setting says, or the end of a song played once.
TEST_F(ConsoleTest, TheLengthSettingTimesASongWithoutOne) {
  ChipScript s;
  demo::NesSquareTone(s, 0, demo::NesSquarePeriod(440.0));
  s.Wait(60);
  const Bytes file = demo::Nsf({s}, {"Held", "", ""});
  struct Case {
    std::string_view name;
    int loops_before_fade;
    double fading_s, finished_s;
  };
  for (const Case& c :
       {Case{"fades after one pass", 1, 10.0, 10.0 + Backend::kAutoFadeSeconds},
        Case{"played once", PlayerSettings::kPlayOnce, -1, 10.0 + Player::kEndFadeSeconds}}) {
    SCOPED_TRACE(c.name);
    PlayerSettings settings;
    settings.song_seconds = 10;
    settings.loops_before_fade = c.loops_before_fade;
    Load(file, settings);
    double fading = -1, finished = -1;
    for (int window = 1; window <= 200 && finished < 0; ++window) {
      RenderSeconds(0.1);
      if (fading < 0 && player_.status().fading) fading = window * 0.1;
      if (player_.TakeFinished()) finished = window * 0.1;
    }
    EXPECT_NEAR(fading, c.fading_s, c.fading_s < 0 ? 0 : 0.15);
    EXPECT_NEAR(finished, c.finished_s, 0.25);
  }
}

// A song whose music stops ends by libgme's silence detection; a pause within it does not.
TEST_F(ConsoleTest, ASongThatFallsSilentEnds) {
  struct Case {
    std::string_view name;
    int silent_frames;  // then the tone again
    bool ends;
  };
  for (const Case& c : {Case{"a pause of 4 s", 240, false}, Case{"stopped", 0, true}}) {
    SCOPED_TRACE(c.name);
    ChipScript s;
    demo::NesSquareTone(s, 0, demo::NesSquarePeriod(440.0));
    s.Wait(30).Write(demo::kNesStatus, 0x00);
    if (c.silent_frames) {
      s.Wait(c.silent_frames).Write(demo::kNesStatus, 0x0F);
      demo::NesSquareTone(s, 0, demo::NesSquarePeriod(440.0));
    }
    s.Wait(600);
    Load(demo::Nsf({s}, {"Pause", "", ""}));
    bool finished = false;
    for (int window = 1; window <= 100 && !finished; ++window) {
      RenderSeconds(0.1);
      finished = player_.TakeFinished();
    }
    EXPECT_EQ(finished, c.ends);
    EXPECT_EQ(player_.status().state == PlayState::kStopped, c.ends);
  }
}

// Damaged files libgme refuses, and those it would crash on (or fail an assertion) as it reads
// or plays them, refused all the same while the program goes on.
TEST_F(ConsoleTest, FilesLibgmeRefusesAreNotPlayable) {
  ChipScript s;
  s.Wait(1);
  const Bytes nsf = demo::Nsf({s}, {"", "", ""});
  const Bytes spc = demo::Spc({}, "", {}, 0);
  Bytes gbs_stack_in_io = demo::Gbs({s}, {"", "", ""});
  gbs_stack_in_io[0x0C] = 0x04;  // the stack pointer at FF04h
  Bytes nsfe_without_program = demo::Nsfe({{s, "", -1}}, {"", "", ""});
  const auto data = std::search(nsfe_without_program.begin(), nsfe_without_program.end(),
                                std::begin("DATA"), std::begin("DATA") + 4);
  ASSERT_NE(data, nsfe_without_program.end());
  *data = 'X';
  Bytes ay_table_past_the_end = demo::Ay({s}, "");
  ay_table_past_the_end[0x10] = 0xF9;  // 250 songs in a table of one
  struct Case {
    std::string_view name;
    Bytes file;
  };
  for (const Case& c : {Case{"a header cut short", Bytes(nsf.begin(), nsf.begin() + 64)},
                        Case{"an AY whose song table runs past its end", ay_table_past_the_end},
                        Case{"a magic alone", Bytes{'N', 'E', 'S', 'M', 0x1A}},
                        Case{"an SPC cut short", Bytes(spc.begin(), spc.begin() + 200)},
                        Case{"a GBS whose stack is in the I/O registers", gbs_stack_in_io},
                        Case{"an NSFE without its program", nsfe_without_program}}) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsConsoleMusic(c.file));
    Title(c.file);  // read in the program's own process: it must not end it
    EXPECT_NE(WhyNot(c.file), "");
    EXPECT_EQ(player_.Load(c.file), LoadError::kBrokenModule);
  }
  EXPECT_FALSE(IsConsoleMusic(Bytes{'V', 'g', 'm', ' '}));
}

}  // namespace
}  // namespace kavo::console::test
