// The MIDI module and the driver's module service together, through ModuleServiceFixture.
#include "driver/module_service.h"

#include "demogen/demo_logs.h"
#include "demogen/demo_modules.h"
#include "driver/formats.h"
#include "driver/label_font.h"
#include "driver/smf_builder.h"
#include "driver/sound_driver.h"
#include "machine/machine.h"
#include "module/contract.h"
#include "support/module_service_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace kavo::test {
namespace {

class ModuleServiceTest : public ModuleServiceFixture {
 protected:
  // The information line of this index as "label text"; empty past the last.
  std::string InfoLineText(uint8_t line) {
    Call(kModGetInfoLine, line);
    const Bytes head = Read(work1_, 2);
    if (head[0] == 0) return {};
    return Text(work1_ + 2).insert(head[1], " ");
  }
};

TEST_F(ModuleServiceTest, ProbeChecksTheDriverSignature) {
  EXPECT_EQ(Call(kModProbe).ax, 0);
  Machine bare;
  PlaceModule(bare);
  Regs r;
  r.ax = 0x0000;
  const CallOutcome o = bare.FarCall(MakeFar(image_.seg, 6), r);
  ASSERT_TRUE(o.ok()) << o.report;
  EXPECT_EQ(r.ax, 1) << "no driver, no acceptance";
}

TEST_F(ModuleServiceTest, StartFillsTheSharedRecord) {
  Call(kModSetOption, 'L' - 'A', 8);  // the per-module option /L8, before the start
  Call(kModStart);
  Memory& mem = machine_.memory();
  EXPECT_EQ(mem.Read8(shared_ + shared_offset::kModuleFlags),
            kModuleGivesTitles | kModuleLivePlayData | kModuleConfigItems | kModuleHomeFunction);
  EXPECT_EQ(mem.Read8(shared_ + shared_offset::kTitleTabWidth), 8);
  EXPECT_EQ(mem.Read8(shared_ + shared_offset::kMeterChannelCount), 32);
  EXPECT_EQ(mem.Read8(shared_ + shared_offset::kTrackCount), 32);
  EXPECT_EQ(mem.Read8(shared_ + shared_offset::kLineCount), 8);
  EXPECT_EQ(mem.Read16(shared_ + shared_offset::kWorkSize1), 1024);
  EXPECT_EQ(mem.Read8(shared_ + shared_offset::kInfoMode), 1);
  EXPECT_EQ(mem.Read8(shared_ + shared_offset::kConfigItemCount), ModuleService::kConfigItems);
  EXPECT_EQ(ImageText(shared_offset::kExtListOffset).substr(0, 18), "MIDRMIKARMODS3MXM ");
  // The module lists what the format table plays (in the Filer's order, which the table need not
  // keep): a family added to one only fails here.
  const auto sorted = [](const std::string& list) {
    std::multiset<std::string> names;
    for (size_t i = 0; i < list.size(); i += 3) names.insert(list.substr(i, 3));
    return names;
  };
  EXPECT_EQ(sorted(ImageText(shared_offset::kExtListOffset)), sorted(DosExtensionList()));
  EXPECT_EQ(ImageText(shared_offset::kExtraLabelsOffset), "SF2");
  EXPECT_EQ(ImageText(shared_offset::kModuleIdOffset).substr(0, 8), "KAVOMIDI");
  EXPECT_EQ(ImageText(shared_offset::kScreenText1Offset), "GENERAL MIDI  16CH");
  EXPECT_EQ(ImageText(shared_offset::kHomeKeyTextOffset), "HOME:NOTE VIEW         ");
  EXPECT_FALSE(ImageText(shared_offset::kInfoTextOffset).empty());
  const uint16_t image_size = mem.Read16(shared_ + shared_offset::kImageSize);
  EXPECT_GE(image_size + 4u, mem.Read16(shared_ + shared_offset::kChannelLabelOffset) + 64u * 28u);
  EXPECT_LE(image_size, 32768);
  EXPECT_EQ(Text(mem.ReadFar(shared_ + shared_offset::kPlayingNamePtr)), "");
}

TEST_F(ModuleServiceTest, TrackCountIsAnOptionFixedAtStart) {
  struct Case {
    const char* name;
    int option;
    int lines;
    int tracks;
    int shown_lines;
  };
  for (const Case& c :
       {Case{"one MIDI port", 16, 16, 16, 16}, Case{"large modules", 64, 16, 64, 16},
        Case{"beyond the meter records", 100, 16, 64, 16},
        Case{"fewer tracks than lines", 8, 16, 8, 8}}) {
    SCOPED_TRACE(c.name);
    Call(kModSetOption, 'N' - 'A', static_cast<uint16_t>(c.option));
    Call(kModSetOption, 'L' - 'A', static_cast<uint16_t>(c.lines));
    Call(kModStart);
    Memory& mem = machine_.memory();
    EXPECT_EQ(mem.Read8(shared_ + shared_offset::kMeterChannelCount), c.tracks);
    EXPECT_EQ(mem.Read8(shared_ + shared_offset::kTrackCount), c.tracks);
    EXPECT_EQ(mem.Read8(shared_ + shared_offset::kLineCount), c.shown_lines);
  }
}

TEST_F(ModuleServiceTest, PlayingSongFillsTheDisplayData) {
  StartAndPlay();
  Memory& mem = machine_.memory();
  EXPECT_EQ(Text(mem.ReadFar(shared_ + shared_offset::kPlayingNamePtr)), "A:\\MUSIC\\SONG.MID");
  EXPECT_EQ(Call(kModTick).ax, 1) << "ticks count while music runs";
  EXPECT_EQ(Call(kModGetTempoLoop).ax, 120 << 8 | 0);

  Call(kModFrame);
  const Bytes organ = Read(meters_, 3);
  EXPECT_GE(organ[0], 10);                 // bar from velocity 120 at volume 100
  EXPECT_GT(organ[1], 0);                  // a real output level
  EXPECT_EQ(organ[2], 1);                  // panned full left
  EXPECT_EQ(Read(meters_ + 27, 3)[2], 5);  // the drum channel in the middle
  EXPECT_EQ(Read(meters_ + 3, 3)[2], 0);   // an unused channel: the empty knob

  Call(kModGetTrackNotes, 0);
  EXPECT_EQ(Read(notes_a_, 4), (Bytes{0x30, 0x34, 0x37, 0xFF}));  // c 4, e 4, g 4
  EXPECT_EQ(Read(notes_b_, 1), (Bytes{0xFF}));

  Call(kModGetTrackDisplay, 0);
  const Bytes program = Read(display_, 30);
  const Bytes expected = {0x81, 0x43, 17,   0,    0x23, 100,  0,    0x80, 0x30, 0x80,
                          0x34, 0x80, 0x37, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80,
                          0xFF, 0x80, 0xFF, 0x64, ' ',  ' ',  ' ',  ' ',  0xFE, 0xFE};
  EXPECT_EQ(program, expected);

  // A track beyond the module's 32 is blank.
  Call(kModGetTrackDisplay, 40);
  EXPECT_EQ(Read(display_, 3), (Bytes{0x81, 0xFE, 0xFE}));
}

TEST_F(ModuleServiceTest, LoadFailuresGiveTheDriversMessage) {
  files_->files["BROKEN.MOD"] = Bytes(600, 0x55);
  Call(kModStart);
  struct Case {
    const char* name;
    const char* message;
  };
  for (const Case& c : {Case{"NONE.MID",
                             "\x83t\x83@\x83"
                             "C\x83\x8B\x82\xAA\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81"
                             "B"},
                        Case{"BROKEN.MID",
                             "MIDI\x83t\x83@\x83"
                             "C\x83\x8B\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81"
                             "B"},
                        Case{"BROKEN.MOD",  // モジュールが壊れています。
                             "\x83\x82\x83W\x83\x85\x81[\x83\x8B\x82\xAA\x89\xF3\x82\xEA\x82\xC4"
                             "\x82\xA2\x82\xDC\x82\xB7\x81"
                             "B"}}) {
    const Regs r = Call(kModLoadAndPlay, 0, 0, Entry(c.name));
    EXPECT_NE(r.ax, 0) << c.name;
    EXPECT_EQ(Text(MakeFar(r.ds, r.dx)), c.message) << c.name;
  }
  EXPECT_EQ(Call(kModTick).ax, 0) << "nothing plays";
}

TEST_F(ModuleServiceTest, TrackerModulesPlayThroughTheSameService) {
  files_->files["TUNE.MOD"] = demo::WriteMod(demo::FrereJacques());
  files_->files["BROKEN.MOD"] = Bytes(600, 0x55);
  StartAndPlay();
  EXPECT_EQ(driver_->active().family(), Family::kMidi);
  ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry("TUNE.MOD")).ax, 0);
  EXPECT_EQ(driver_->active().family(), Family::kTracker);
  EXPECT_FALSE(driver_->backend("MIDI").status().running()) << "the MIDI back end has stopped";
  Render(48000);  // a second: the first voice plays
  EXPECT_EQ(Call(kModGetTempoLoop).ax, 125 << 8 | 0) << "the module's tempo";
  EXPECT_EQ(Call(kModTick).ax, 1);

  Call(kModGetTrackDisplay, 0);
  // "@01 Square lead       64 ... c 4 ": instrument, its name in 17 columns, volume, effect.
  const Bytes program = Read(display_, 35);
  Bytes expected = {0x81, 0x42, 1, 0, 0x71};
  for (char ch : std::string("Square lead      ")) expected.push_back(static_cast<uint8_t>(ch));
  expected.insert(expected.end(), {0x22, 64, 0, 0x64, '.', '.', '.', ' ', 0x80});
  EXPECT_EQ(Bytes(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  Call(kModGetTrackNotes, 0);
  EXPECT_NE(Read(notes_a_, 1)[0], 0xFF) << "the first voice's note";
  Call(kModGetTrackNotes, 3);
  EXPECT_EQ(Read(notes_a_, 1)[0], 0xFF) << "the fourth voice comes in later";
  Call(kModGetTrackDisplay, 4);
  EXPECT_EQ(Read(display_, 3), (Bytes{0x81, 0xFE, 0xFE})) << "beyond the module's channels";
  Call(kModFrame);
  EXPECT_GT(Read(meters_, 3)[1], 0);
  EXPECT_EQ(Read(meters_ + 3 * 4, 3)[2], 0) << "no knob beyond the module's channels";

  // HOME/CLR: the row view names what it shows.
  Call(kModSwitchMode);
  EXPECT_EQ(ImageText(shared_offset::kHomeKeyTextOffset), "HOME:ROW VIEW          ");
  Call(kModGetTrackDisplay, 0);
  EXPECT_EQ(Read(display_, 5), (Bytes{0x81, 0x42, 1, 0, 0x6F}));  // "@01 " and the cell
  Call(kModSwitchMode);

  // The channel keys reach libopenmpt's channels.
  Call(kModChannelSwitch, 0, 0x0101);  // channel 1 off
  EXPECT_TRUE(driver_->backend("tracker module").channel(1).muted);

  Call(kModGetInfoLine, 0);
  EXPECT_EQ(Text(work1_).substr(2 + 8), "Frere Jacques");
  Call(kModGetInfoLine, 1);
  EXPECT_NE(Text(work1_).find("ProTracker MOD (M.K.), 4 channels, 4 patterns"), std::string::npos);
  Call(kModGetInfoLine, 3);
  EXPECT_EQ(Text(work1_).substr(2 + 8), "Square lead") << "sample names stand for a message";
  Call(kModGetTitle, 0, 0, Entry("TUNE.MOD"));
  EXPECT_EQ(Text(work1_), "Frere Jacques");
  Call(kModGetTitle, 0, 0, Entry("BROKEN.MOD"));
  EXPECT_EQ(Text(work1_), "");

  // Back to MIDI in the same run.
  ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry("SONG.MID")).ax, 0);
  EXPECT_EQ(driver_->active().family(), Family::kMidi);
  EXPECT_FALSE(driver_->backend("tracker module").status().running());
  EXPECT_EQ(Call(kModGetTempoLoop).ax, 120 << 8 | 0);
}

TEST_F(ModuleServiceTest, TheSongHeardLabelsItsChannelsInTheModulesTable) {
  files_->files["FURELISE.VGM"] = demo::FurElise();
  StartAndPlay();
  Memory& mem = machine_.memory();
  const FarPtr table =
      MakeFar(image_.seg, mem.Read16(shared_ + shared_offset::kChannelLabelOffset));
  const FarPtr changed = shared_ + shared_offset::kLabelsChanged;
  constexpr size_t kTableBytes = kMaxChannels * kChannelLabelBytes;
  const Bytes numbers = Read(table, kTableBytes);
  Call(kModFrame);
  EXPECT_EQ(mem.Read8(changed), 0) << "MIDI channels keep the module's numbers";

  // A song played for a tenth of a second, and a frame of the play display.
  const auto play = [this](std::string_view name) {
    ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry(name)).ax, 0);
    Render(4800);
    Call(kModFrame);
  };
  play("FURELISE.VGM");
  EXPECT_EQ(mem.Read8(changed), 1);
  const Bytes now = Read(table, kTableBytes);
  constexpr std::string_view kOpn[] = {"FM1", "FM2", "FM3", "SG1", "SG2", "SG3"};
  for (size_t ch = 0; ch < kMaxChannels; ++ch) {
    const auto at = static_cast<std::ptrdiff_t>(ch * kChannelLabelBytes);
    const Bytes shown(now.begin() + at, now.begin() + at + kChannelLabelBytes);
    if (ch < std::size(kOpn)) {
      const LabelBitmap label = DrawLabel(kOpn[ch]);
      EXPECT_EQ(shown, Bytes(label.begin(), label.end())) << ch;
    } else {
      EXPECT_EQ(shown, Bytes(numbers.begin() + at, numbers.begin() + at + kChannelLabelBytes))
          << ch << ": beyond the chip's channels, the number";
    }
  }
  mem.Write8(changed, 0);  // the program drew them
  Render(4800);
  Call(kModFrame);
  EXPECT_EQ(mem.Read8(changed), 0) << "written once for the song";

  play("SONG.MID");
  EXPECT_EQ(mem.Read8(changed), 1);
  EXPECT_EQ(Read(table, kTableBytes), numbers) << "a MIDI song after it: the numbers again";
  play("FURELISE.VGM");
  Call(kModEnd);
  EXPECT_EQ(Read(table, kTableBytes), numbers) << "the module ends with its own table";
}

TEST_F(ModuleServiceTest, TrackerMetersFollowAHeldNoteForAsLongAsItSounds) {
  // A C major chord on a looped square, held over the whole pattern; channel 3 stays silent.
  demo::TrackerSong held;
  held.orders = {0};
  held.patterns.emplace_back(64, 4);
  held.samples = {{"Loop", demo::SquareCycle(60), 0, 32}};
  for (int ch : {0, 1, 2}) held.At(0, 0, ch) = {demo::NoteOf(5, std::array{0, 4, 7}[ch]), 1};
  files_->files["HELD.MOD"] = demo::WriteMod(held);
  StartAndPlay();
  ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry("HELD.MOD")).ax, 0);
  Render(4800);
  Call(kModFrame);    // the note-ons raise the bars
  Render(3 * 48000);  // three seconds after the chord was struck
  // By now the host has let the bars struck by the note-ons fall away.
  for (int ch = 0; ch < 4; ++ch)
    machine_.memory().Write8(meters_ + static_cast<uint16_t>(3 * ch), 0xFF);
  Call(kModFrame);
  for (int ch = 0; ch < 3; ++ch) {
    const Bytes record = Read(meters_ + static_cast<uint16_t>(3 * ch), 2);
    EXPECT_GE(record[1], 8) << "channel " << ch << ": the level of a sounding chord";
    EXPECT_EQ(record[0], record[1]) << "channel " << ch << ": the bar stands at the level";
  }
  EXPECT_EQ(Read(meters_ + 9, 2), (Bytes{0xFF, 0})) << "a silent channel has no bar";
}

TEST_F(ModuleServiceTest, TitlesAndInformationLines) {
  StartAndPlay();
  Call(kModGetTitle, 0, 0, Entry("SONG.MID"));
  EXPECT_EQ(Text(work1_), "\x83\x65\x83\x58\x83\x67");
  Call(kModGetTitle, 0, 0, Entry("NONE.MID"));
  EXPECT_EQ(Text(work1_), "");

  struct Case {
    uint8_t line;
    std::string label;
    std::string text;
  };
  for (const Case& c :
       {Case{0, "Title  :", "\x83\x65\x83\x58\x83\x67"}, Case{1, "Copy   :", "(c) test"},
        Case{2, "Format :", "SMF format 1, 2 tracks, 480 ticks/quarter, 0:02"},
        Case{3, "Text   :", "hello"}}) {
    Call(kModGetInfoLine, c.line);
    const Bytes head = Read(work1_, 2);
    EXPECT_EQ(head[0], 0x01) << int(c.line);
    ASSERT_EQ(head[1], c.label.size()) << int(c.line);
    EXPECT_EQ(Text(work1_ + 2).substr(0, c.label.size()), c.label);
    EXPECT_EQ(Text(work1_ + static_cast<uint16_t>(2 + c.label.size())), c.text);
  }
  Call(kModGetInfoLine, 200);
  EXPECT_EQ(Read(work1_, 1)[0], 0);

  Call(kModGetExtraFile, 0);
  EXPECT_EQ(Text(work1_), "TimGM6mb.sf2");
}

// A file of three songs (the tests' stand-in family) plays them in turn before the next file,
// and the title slot and the Title line number the song; a file of one song is not numbered.
TEST_F(ModuleServiceTest, TheSongsOfAFilePlayInTurnBeforeTheNextFile) {
  if (!FormatByExtension("A.KNT")) GTEST_SKIP() << "built without KAVO_STANDIN_FAMILY";
  const auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  files_->files["A.KNT"] =
      text("KAVONOTES\ntitle Rounds\nsong\n60 100\nsong\n62 100\nsong\n64 100\n");
  files_->files["B.KNT"] = text("KAVONOTES\ntitle Single\n67 100\n");
  Call(kModStart);
  Call(kModGetTitle, 0, 0, Entry("A.KNT"));
  EXPECT_EQ(Text(work1_), "Rounds (song 1/3)");
  Call(kModGetTitle, 0, 0, Entry("B.KNT"));
  EXPECT_EQ(Text(work1_), "Single");

  ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry("A.KNT")).ax, 0);
  struct Case {
    const char* file;
    int song;
    std::string_view line;
  };
  for (const Case& c :
       {Case{"A:\\MUSIC\\A.KNT", 0, "Rounds (song 1/3)"},
        Case{"A:\\MUSIC\\A.KNT", 1, "Rounds (song 2/3)"},
        Case{"A:\\MUSIC\\A.KNT", 2, "Rounds (song 3/3)"}, Case{"A:\\MUSIC\\B.KNT", 0, "Single"}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(driver_->play_list().current(), PlayEntry(c.file, c.song));
    EXPECT_EQ(driver_->song(), c.song);
    EXPECT_FALSE(driver_->music_over());
    Call(kModGetInfoLine, 0);
    EXPECT_EQ(Text(work1_ + 10), c.line);
    Render(2 * 4800);  // past the song's one note
    driver_->Poll();
  }
  EXPECT_FALSE(driver_->active().status().running()) << "nothing follows the last file";
  EXPECT_TRUE(driver_->music_over());
  ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry("B.KNT")).ax, 0);
  EXPECT_FALSE(driver_->music_over()) << "until the next start";
}

// The Title line names the host file beside a real title and in place of a generic one.
TEST_F(ModuleServiceTest, TitleLineShowsTheHostName) {
  files_->files["TEMPO.MID"] = ShortSong("Tempo Track", 60);
  files_->files["REAL.MID"] = ShortSong("Yesterday", 62);
  files_->host_names["TEMPO.MID"] = "Beatles - Yesterday.mid";
  files_->host_names["REAL.MID"] = "Beatles - Yesterday.mid";
  Call(kModStart);
  struct Case {
    std::string_view name;
    const char* file;
    std::string_view line;
    std::string_view title;
  };
  for (const Case& c :
       {Case{"generic title", "TEMPO.MID", "Beatles - Yesterday", "Tempo Track"},
        Case{"real title", "REAL.MID", "Yesterday  (Beatles - Yesterday)", "Yesterday"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry(c.file)).ax, 0);
    Call(kModGetInfoLine, 0);
    EXPECT_EQ(Text(work1_ + 10), c.line);
    EXPECT_EQ(driver_->host_name(), "Beatles - Yesterday.mid");
    EXPECT_EQ(driver_->song_title(), c.title);
  }
}

// Lyric lines at 0.5 s, 1 s (in UTF-8) and 1.5 s: the line shown is the one heard, and the
// information change count moves when, and only when, it changes.
TEST_F(ModuleServiceTest, TheLyricLineShownIsTheOneHeard) {
  files_->files["SING.MID"] =
      Smf(1, 500,  // one tick a millisecond
          {TrackBytes{}
               .Meta(500, 0x05, "first\r")
               .Meta(500, 0x05, "\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89\r")
               .Meta(500, 0x05, "third")
               .End(),
           TrackBytes{}.Raw(0, {0x90, 60, 100}).Raw(2000, {0x80, 60, 0}).End()});
  Call(kModStart);
  Memory& mem = machine_.memory();
  struct Case {
    std::string_view name;
    uint64_t latency_ms;
  };
  std::string last_text;  // of the run before, after the first
  for (const Case& c : {Case{"heard as rendered", 0}, Case{"through a latency", 100}}) {
    SCOPED_TRACE(c.name);
    if (c.latency_ms > 0) machine_.audio().SetLatencyProbe([&c] { return c.latency_ms * 48; });
    ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry("SING.MID")).ax, 0);
    uint64_t rendered_ms = 0;
    uint8_t last_count = mem.Read8(shared_ + shared_offset::kInfoChangeCount);
    for (const auto& [heard_ms, text] :
         std::vector<std::pair<uint64_t, std::string>>{{400, ""},
                                                       {600, "first"},
                                                       {900, "first"},
                                                       {1100, "\x82\xB3\x82\xAD\x82\xE7"},
                                                       {1600, "third"}}) {
      SCOPED_TRACE(heard_ms);
      std::vector<int16_t> out((heard_ms + c.latency_ms - rendered_ms) * 48 * 2);
      driver_->heard().Render(out.data(), out.size() / 2);
      rendered_ms = heard_ms + c.latency_ms;
      Call(kModGetInfoLine, 1);
      EXPECT_EQ(Text(work1_ + 2).substr(0, 8), "Lyrics :");
      EXPECT_EQ(Text(work1_ + 10), text);
      Call(kModFrame);
      const uint8_t count = mem.Read8(shared_ + shared_offset::kInfoChangeCount);
      EXPECT_EQ(count != last_count, text != last_text);
      last_count = count;
      last_text = text;
    }
  }
  // A song without lyrics has no lyric line, and its information never changes.
  machine_.audio().SetLatencyProbe(nullptr);
  ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry("SONG.MID")).ax, 0);
  Call(kModFrame);
  const uint8_t count = mem.Read8(shared_ + shared_offset::kInfoChangeCount);
  Render(48000);
  Call(kModFrame);
  EXPECT_EQ(mem.Read8(shared_ + shared_offset::kInfoChangeCount), count);
  Call(kModGetInfoLine, 1);
  EXPECT_EQ(Text(work1_ + 2).substr(0, 8), "Copy   :");
}

TEST_F(ModuleServiceTest, ChannelKeysAndFunctionKeys) {
  StartAndPlay();
  Call(kModChannelSwitch, 0, 0x0100);  // channel 0 off
  Render(480);
  Call(kModFrame);
  EXPECT_EQ(Read(meters_, 3)[2], 0x81) << "knob highlighted while muted";
  Call(kModGetTrackNotes, 0);
  EXPECT_EQ(Read(notes_a_, 1)[0], 0xFF);
  Call(kModGetTrackDisplay, 0);
  EXPECT_EQ(Read(display_ + 23, 5), (Bytes{0x64, 'M', 'U', 'T', 'E'}));
  Call(kModChannelSwitch, 0, 0x0200);  // toggled back on
  EXPECT_FALSE(driver_->backend("MIDI").channel(0).muted);
  Call(kModChannelSwitch, 31, 0x0100);  // a channel the driver does not have: nothing happens

  Call(kModKeyF8);  // f8: pause
  EXPECT_EQ(Call(kModTick).ax, 0) << "a paused song does not count as play time";
  Call(kModKeyF8);
  EXPECT_EQ(Call(kModTick).ax, 1);
  Call(kModKeyF9);  // f9: fast forward
  EXPECT_TRUE(driver_->backend("MIDI").status().fast_forward);
  Call(kModKeyF7);  // f7: fade out
  EXPECT_TRUE(driver_->backend("MIDI").status().fading);
  Call(kModRestart);  // restart
  EXPECT_FALSE(driver_->backend("MIDI").status().fading);
  EXPECT_EQ(driver_->backend("MIDI").status().position_frames, 0u);
}

// A track's display program and note lists are made again after every change heard; while
// nothing changed, the same bytes are written again.
TEST_F(ModuleServiceTest, TrackDataFollowsEveryChangeHeard) {
  StartAndPlay();
  Call(kModGetTrackDisplay, 0);
  const Bytes playing = Read(display_, 30);
  Call(kModGetTrackNotes, 0);
  const Bytes held = Read(notes_a_, 4);
  machine_.memory().Fill(display_, 30, 0);
  machine_.memory().Fill(notes_a_, 4, 0);
  Call(kModGetTrackDisplay, 0);
  Call(kModGetTrackNotes, 0);
  EXPECT_EQ(Read(display_, 30), playing);
  EXPECT_EQ(Read(notes_a_, 4), held);
  Call(kModChannelSwitch, 0, 0x0100);  // channel 0 off
  Render(480);
  Call(kModGetTrackDisplay, 0);
  EXPECT_EQ(Read(display_ + 23, 5), (Bytes{0x64, 'M', 'U', 'T', 'E'}));
  Call(kModGetTrackNotes, 0);
  EXPECT_EQ(Read(notes_a_, 1)[0], 0xFF);
  Call(kModSwitchMode);
  Call(kModGetTrackDisplay, 0);
  EXPECT_EQ(Read(display_, 4), (Bytes{0x81, 0x62, 'C', 'H'})) << "the controller view";
}

TEST_F(ModuleServiceTest, HomeKeySwitchesToTheControllerView) {
  StartAndPlay();
  Call(kModSwitchMode);
  EXPECT_EQ(ImageText(shared_offset::kHomeKeyTextOffset), "HOME:CONTROLLER VIEW   ");
  Call(kModGetTrackDisplay, 0);
  const Bytes expected = {0x81, 0x62, 'C', 'H',  0x42, 1,   0,   0x43, 17,   0,    0x62, 'B',
                          'K',  0x23, 0,   0,    0x62, 'V', 'O', 0x23, 100,  0,    0x62, 'E',
                          'X',  0x23, 127, 0,    0x62, 'P', 'N', 0x02, 0xC0, 0xFF, 0x64, ' ',
                          ' ',  ' ',  ' ', 0x64, ' ',  ' ', ' ', ' ',  0xFE, 0xFE};
  EXPECT_EQ(Read(display_, expected.size()), expected);
  Call(kModSwitchMode);
  EXPECT_EQ(ImageText(shared_offset::kHomeKeyTextOffset), "HOME:NOTE VIEW         ");
}

TEST_F(ModuleServiceTest, ConfigurationItems) {
  Call(kModStart);
  struct Case {
    uint8_t item;
    uint16_t how;
    std::string text;
  };
  for (const Case& c :
       {Case{0, 1, "Master volume     : 110 %"}, Case{0, 0, "Master volume     : 100 %"},
        Case{1, 2, "Reverb            : 3"}, Case{2, 0, "Chorus            : 2"},
        Case{3, 2, "Fade out          : after 1 loop"}, Case{3, 2, "Fade out          : play once"},
        Case{3, 2, "Fade out          : play once"}, Case{3, 1, "Fade out          : after 1 loop"},
        Case{4, 1, "Transpose         : +1"}, Case{5, 1, "Soundfont         : TimGM6mb.sf2"},
        Case{6, 1, "Play mode         : repeat all"}, Case{6, 2, "Play mode         : next file"},
        Case{6, 2, "Play mode         : one song"}, Case{6, 0, "Play mode         : next file"},
        Case{7, 1, "Console length    : 2:40"}, Case{7, 2, "Console length    : 2:30"}}) {
    Call(kModChangeConfigItem, c.item, c.how);
    Call(kModGetConfigItem, c.item);
    EXPECT_EQ(Text(work1_), c.text) << int(c.item) << " " << c.how;
  }
  EXPECT_EQ(driver_->backend("MIDI").settings().transpose, 1);
  EXPECT_EQ(driver_->backend("console music").settings().song_seconds, 150);

  // Right from 1 loop: 2 to 9 loops, then never, where it stays. The item says what the setting
  // means for the song loaded.
  for (int i = 0; i < 10; ++i) Call(kModChangeConfigItem, 3, 1);
  EXPECT_EQ(driver_->backend("MIDI").settings().loops_before_fade, PlayerSettings::kLoopForEver);
  files_->files["TUNE.MOD"] = demo::WriteMod(demo::FrereJacques());
  for (const auto& [file, text] :
       {std::pair{"SONG.MID", "never (loop for ever)  (this song plays once: no loop)"},
        std::pair{"TUNE.MOD", "never (loop for ever)  (this song loops)"}}) {
    ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry(file)).ax, 0);
    Call(kModGetConfigItem, 3);
    EXPECT_EQ(Text(work1_), std::string("Fade out          : ") + text);
  }
}

TEST_F(ModuleServiceTest, FinishedSongMovesOnSkippingBrokenFilesWithMutesKept) {
  // BROKEN.MID lies between the two songs in the directory's order.
  files_->files.erase("SONG.MID");
  files_->files["A.MID"] = ShortSong("first", 60);
  files_->files["C.MID"] = ShortSong("third", 72);
  Call(kModStart);
  ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry("A.MID")).ax, 0);
  Call(kModChannelSwitch, 0, 0x0101);  // channel 1 off
  const FarPtr name = machine_.memory().ReadFar(shared_ + shared_offset::kPlayingNamePtr);
  Render(4800);
  Call(kModTick);
  EXPECT_EQ(Text(name), "A:\\MUSIC\\A.MID");  // still in its tail
  Render(48000 + 4800);
  Call(kModTick);
  EXPECT_EQ(Text(name), "A:\\MUSIC\\C.MID");
  EXPECT_TRUE(driver_->backend("MIDI").channel(1).muted);
  Call(kModGetInfoLine, 0);
  EXPECT_EQ(Read(work1_, 2 + 8 + 5),
            (Bytes{1, 8, 'T', 'i', 't', 'l', 'e', ' ', ' ', ':', 't', 'h', 'i', 'r', 'd'}));
  Call(kModGetInfoLine, 1);
  EXPECT_EQ(Text(work1_ + 2).substr(0, 8), "Skipped:");
  EXPECT_EQ(Text(work1_ + 10).substr(0, 12), "BROKEN.MID  ");
  // After the last file the music stops, and the last song stays shown.
  Render(48000 + 4800);
  Call(kModTick);
  EXPECT_EQ(Text(name), "A:\\MUSIC\\C.MID");
  EXPECT_FALSE(driver_->backend("MIDI").status().running());
}

TEST_F(ModuleServiceTest, EndOfTheF7FadeSkipsToTheNextSong) {
  files_->files["B.MID"] = ShortSong("second", 64);
  Call(kModStart);
  Call(kModChangeConfigItem, 6, 1);  // repeat all: after SONG.MID, the last, comes B.MID, the first
  ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry("SONG.MID")).ax,
            0);  // loops: it ends only by its fade
  const FarPtr name = machine_.memory().ReadFar(shared_ + shared_offset::kPlayingNamePtr);
  Render(48000);
  Call(kModTick);
  EXPECT_EQ(Text(name), "A:\\MUSIC\\SONG.MID");
  Call(kModKeyF7);  // f7: a fade of four seconds
  Render(4 * 48000 + 4800);
  Call(kModTick);
  EXPECT_EQ(Text(name), "A:\\MUSIC\\B.MID");
}

TEST_F(ModuleServiceTest, NothingLeftToPlayClearsThePlayingName) {
  // Repeat all over a song and twelve broken files: each is tried once, a few a tick, then
  // the music stops.
  files_->files["A.MID"] = ShortSong("first", 60);
  for (char c = 'B'; c <= 'M'; ++c) files_->files[std::string(1, c) + ".MID"] = {'M', 'T'};
  files_->files.erase("SONG.MID");
  Call(kModStart);
  Call(kModChangeConfigItem, 6, 1);
  ASSERT_EQ(Call(kModLoadAndPlay, 0, 0, Entry("A.MID")).ax, 0);
  files_->files["A.MID"] = {'M', 'T'};  // broken now, too
  const FarPtr name = machine_.memory().ReadFar(shared_ + shared_offset::kPlayingNamePtr);
  Render(48000 + 9600);
  for (int tick = 0; tick < 3; ++tick) Call(kModTick);
  EXPECT_EQ(Text(name), "A:\\MUSIC\\A.MID");  // eight tried so far
  for (int tick = 0; tick < 2; ++tick) Call(kModTick);
  EXPECT_EQ(Text(name), "");
  int skipped = 0;
  for (uint8_t line = 1; line < 16; ++line) {
    Call(kModGetInfoLine, line);
    skipped += Text(work1_).size() > 2 && Text(work1_ + 2).starts_with("Skipped:");
  }
  EXPECT_EQ(skipped, 8);  // the first eight of thirteen
  for (int tick = 0; tick < 5; ++tick) Call(kModTick);
  EXPECT_FALSE(driver_->backend("MIDI").status().loaded);
}

TEST_F(ModuleServiceTest, OnlyThePlayListLinesListTheFolder) {
  StartAndPlay();
  files_->finds = 0;
  EXPECT_EQ(InfoLineText(0).substr(0, 8), "Title  :");
  ASSERT_TRUE(driver_->Kept());
  EXPECT_EQ(files_->finds, 0) << "the title line and the state kept list no folder";
  std::string list;
  for (uint8_t line = 0; line < 16 && list.empty(); ++line) {
    if (const std::string text = InfoLineText(line); text.starts_with("List   :")) {
      list = text;
    }
  }
  EXPECT_EQ(list, "List   : 2 of 2 in A:\\MUSIC");
  EXPECT_GT(files_->finds, 0);
}

TEST_F(ModuleServiceTest, NextOrPreviousWithNothingThatPlaysKeepsTheSongPlaying) {
  // BROKEN.MID comes before SONG.MID, ZZ.MID (damaged too) after it.
  files_->files["ZZ.MID"] = {'M', 'T'};
  StartAndPlay();
  const FarPtr name = machine_.memory().ReadFar(shared_ + shared_offset::kPlayingNamePtr);
  struct Case {
    std::string_view name;
    uint8_t scan;
    std::string skipped;
  };
  for (const Case& c : {Case{"next", 0x88, "ZZ.MID"}, Case{"previous", 0x98, "BROKEN.MID"}}) {
    SCOPED_TRACE(c.name);
    const uint8_t changes = machine_.memory().Read8(shared_ + shared_offset::kInfoChangeCount);
    Call(kModKeyF7, c.scan);
    Call(kModTick);
    EXPECT_EQ(Text(name), "A:\\MUSIC\\SONG.MID");
    EXPECT_TRUE(driver_->backend("MIDI").status().running());
    EXPECT_EQ(InfoLineText(1).substr(0, 9 + c.skipped.size()), "Skipped: " + c.skipped);
    EXPECT_NE(machine_.memory().Read8(shared_ + shared_offset::kInfoChangeCount), changes)
        << "the program draws the Skipped line";
    Render(4800);
  }
}

TEST_F(ModuleServiceTest, FilesQueuedAfterAListAreNoList) {
  Call(kModStart);
  driver_->QueueList({"A:\\MUSIC\\SONG.MID"}, {});
  Call(kModTick);
  EXPECT_EQ(driver_->play_list().files(), std::vector<std::string>{"A:\\MUSIC\\SONG.MID"});
  driver_->QueueFiles({"A:\\MUSIC\\SONG.MID"});
  Call(kModTick);
  EXPECT_TRUE(driver_->play_list().files().empty()) << "one file plays on in its folder";
}

TEST_F(ModuleServiceTest, TitlesAreReadWithinTheDriversFileSize) {
  auto files = std::make_unique<MemoryFiles>();
  files->files["SONG.MID"] = Chord();
  DriverConfig config{{kSoundfont}};
  config.max_file_bytes = 16;
  driver_.reset();
  driver_ = std::make_unique<SoundDriver>(machine_, config, std::move(files));
  Call(kModStart);
  Call(kModGetTitle, 0, 0, Entry("SONG.MID"));
  EXPECT_EQ(Text(work1_), "");
}

TEST(SoundDriverTest, ModulesArePlayableMusicFiles) {
  EXPECT_TRUE(SoundDriver::HasMusicExtension("tune.MOD"));
  EXPECT_TRUE(SoundDriver::HasMusicExtension("song.mptm"));
  EXPECT_FALSE(SoundDriver::HasMusicExtension("notes.txt"));
  const std::string dir = testing::TempDir();
  const auto write = [&](const std::string& name, const Bytes& bytes) {
    std::ofstream(dir + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return dir + name;
  };
  EXPECT_EQ(SoundDriver::WhyNotPlayable(write("good.xm", demo::WriteXm(demo::Korobeiniki()))), "");
  EXPECT_EQ(SoundDriver::WhyNotPlayable(write("bad.it", Bytes(300, 0x11))), "a damaged module");
}

TEST(SoundDriverTest, LongPlayingNameKeepsItsEnd) {
  EXPECT_EQ(SoundDriver::PlayingName("A:\\MUSIC\\SONG.MID"), "A:\\MUSIC\\SONG.MID");
  const std::string x64 = std::string(64, 'X');
  EXPECT_EQ(SoundDriver::PlayingName("D:\\" + x64 + "\\MORE\\SONG.MID"),
            "\\" + x64 + "\\MORE\\SONG.MID");  // 81 characters, then 80
  // 0x83 0x5C (a katakana) holds a backslash as its second byte: not a separator.
  EXPECT_EQ(SoundDriver::PlayingName("D:\\" + std::string(70, 'X') +
                                     "\x83\x5C"
                                     "AB\\SONG.MID"),
            "\\SONG.MID");
}

TEST_F(ModuleServiceTest, NativeInterfaceAnswersTheHost) {
  Regs r;
  r.ax = 0x0000;
  ASSERT_TRUE(machine_.Interrupt(driver_->vector(), r).ok());
  EXPECT_EQ(r.ax, SoundDriver::kVersion);
  EXPECT_EQ(r.bx, SoundDriver::kInstallMark);
  const FarPtr path = Entry("SONG.MID");
  r = Regs{};
  r.ax = 0x0100;
  r.ds = path.seg;
  r.dx = path.off;
  ASSERT_TRUE(machine_.Interrupt(driver_->vector(), r).ok());
  EXPECT_EQ(r.ax, 0);
  r.ax = 0x0800;
  machine_.Interrupt(driver_->vector(), r);
  EXPECT_EQ(r.al() & 0x11, 0x11);
  EXPECT_EQ(r.cx, 120);
}

// The emulated work of one display frame with 16 status lines: the meters, every line's display
// program and notes, the time panel and the two ticks of the 120 Hz clock.
TEST_F(ModuleServiceTest, EmulatedInstructionsPerFrameStaySmall) {
  StartAndPlay();
  uint64_t total = 0;
  Call(kModFrame);
  total += last_.instructions;
  for (uint8_t t = 0; t < 16; ++t) {
    Call(kModGetTrackDisplay, t);
    total += last_.instructions;
    Call(kModGetTrackNotes, t);
    total += last_.instructions;
  }
  Call(kModGetTempoLoop);
  total += last_.instructions;
  for (int i = 0; i < 2; ++i) {
    Call(kModTick);
    total += last_.instructions;
  }
  RecordProperty("instructions_per_frame", static_cast<int>(total));
  std::printf("emulated instructions per frame (16 lines): %llu\n",
              static_cast<unsigned long long>(total));
  EXPECT_LT(total, 600u);
}

}  // namespace
}  // namespace kavo::test
