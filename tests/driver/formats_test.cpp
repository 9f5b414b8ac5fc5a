// The format table: which family a file goes to, and the titles read without playing a file,
// which must be the titles that playing it gives.
#include "driver/formats.h"

#include "demogen/console_writer.h"
#include "demogen/demo_adlib.h"
#include "demogen/demo_modules.h"
#include "demogen/tracker_writer.h"
#include "driver/adlib/adlib_family_traits.h"
#include "driver/midi/smf.h"
#include "driver/smf_builder.h"
#include "driver/tracker/tracker_player.h"

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

TEST(FormatsTest, AFileGoesToTheFamilyOfItsContentThenOfItsName) {
  const Bytes smf = Smf(0, 480, {TrackBytes{}.Raw(0, {0x90, 60, 100}).End()});
  const Bytes other(64, 0x20);
  const Bytes dro = adlib::test::AdlibFamily::TwoChannels(), imf = demo::AmazingGrace();
  const Bytes nsf = demo::Nsf({demo::ChipScript{}.Wait(1)}, {"", "", ""});
  struct Case {
    std::string_view name;
    std::string_view file;
    const Bytes& bytes;
    std::string_view family;
  };
  for (const Case& c : {Case{"an SMF by its content", "SONG.MOD", smf, "MIDI"},
                        Case{"named as MIDI", "SONG.KAR", other, "MIDI"},
                        Case{"named as a module", "SONG.XM", other, "tracker module"},
                        Case{"neither: libopenmpt's", "SONG.TXT", other, "tracker module"},
                        Case{"an NSF by its content", "SONG.MID", nsf, "console music"},
                        Case{"named as console music", "SONG.SPC", other, "console music"},
                        Case{"a DRO by its magic", "SONG.BIN", dro, "AdLib song"},
                        Case{"an IMF with its header", "SONG.XM", imf, "AdLib song"},
                        Case{"a headerless IMF by its name", "SONG.IMF", other, "AdLib song"},
                        Case{"an SMF named as AdLib MIDI", "SONG.SCI", smf, "MIDI"},
                        Case{"an S3M stays a module", "SONG.S3M", other, "tracker module"},
                        Case{"a .vgm stays a log", "SONG.VGM", other, "register log"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatOf(c.file, c.bytes).name, c.family);
  }
  EXPECT_EQ(FormatByExtension("a.b\\SONG"), nullptr);
  EXPECT_EQ(FormatByExtension("Song.Midi")->name, "MIDI");
}

// The title reader walks a MIDI file only to its title and its first note.
TEST(FormatsTest, MidiTitlesAreTheTitlesOfTheParsedSong) {
  struct Case {
    std::string_view name;
    Bytes bytes;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {"first track's name",
       Smf(1, 480,
           {TrackBytes{}.Meta(0, 0x03, "Tempo map").End(),
            TrackBytes{}.Meta(0, 0x03, "Piano").Raw(0, {0x90, 60, 100}).End()}),
       "Tempo map"},
      {"an empty name gives way to the next track's",
       Smf(1, 480,
           {TrackBytes{}.Meta(0, 0x03, "").End(),
            TrackBytes{}.Raw(0, {0x90, 60, 100}).Meta(0, 0x03, "Later").End()}),
       "Later"},
      {"karaoke: its @T line",
       Smf(1, 480,
           {TrackBytes{}.Meta(0, 0x03, "Words").Meta(0, 0x01, "@KMIDI KARAOKE FILE").End(),
            TrackBytes{}.Raw(0, {0x90, 60, 100}).Meta(0, 0x01, "@TSong title").End()}),
       "Song title"},
      {"no title", Smf(0, 480, {TrackBytes{}.Raw(0, {0x90, 60, 100}).End()}), ""},
      {"no notes: none", Smf(0, 480, {TrackBytes{}.Meta(0, 0x03, "Silent").End()}), std::nullopt},
      {"a broken header: none", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const midi::SmfResult parsed = midi::ParseSmf(c.bytes);
    EXPECT_EQ(parsed.song ? std::optional(parsed.song->info.title) : std::nullopt, c.title);
    EXPECT_EQ(midi::SmfTitle(c.bytes), c.title);
  }
}

// Header fields where they are plain ASCII, libopenmpt for the rest: the same titles either way.
TEST(FormatsTest, ModuleTitlesFromTheHeaderAreLibopenmptsTitles) {
  demo::TrackerSong song = demo::Korobeiniki();
  for (const std::string title : {"Korobeiniki", "Caf\xE9 au lait", ""}) {
    song.title = title;
    struct Case {
      std::string_view name;
      Bytes bytes;
    };
    for (const Case& c : {Case{"MOD", demo::WriteMod(song)}, Case{"S3M", demo::WriteS3m(song)},
                          Case{"XM", demo::WriteXm(song)}, Case{"IT", demo::WriteIt(song)}}) {
      SCOPED_TRACE(std::string(c.name) + " " + title);
      ASSERT_TRUE(tracker::ModuleTitle(c.bytes));
      EXPECT_EQ(tracker::QuickModuleTitle(c.bytes), tracker::ModuleTitle(c.bytes));
    }
  }
  EXPECT_EQ(tracker::QuickModuleTitle(Bytes(600, 0x55)), std::nullopt);
}

}  // namespace
}  // namespace kavo::test
