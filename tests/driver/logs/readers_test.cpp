#include "driver/logs/readers.h"

#include "driver/logs/log_writer.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kavo::logs {

std::ostream& operator<<(std::ostream& out, const LogWrite& w) {
  return out << "{tick " << w.tick << " chip " << int{w.chip} << " port " << int{w.port} << " "
             << int{w.reg} << "=" << int{w.value} << "}";
}

namespace {

using test::Gzip;
using test::Put32;
using test::S98Writer;
using test::VgmWriter;

constexpr size_t kYm2203Field = 0x44, kYm2608Field = 0x48, kYm2151Field = 0x30, kAy8910Field = 0x74,
                 kSn76489Field = 0x0C, kYm2413Field = 0x10, kYm2612Field = 0x2C;

// A YM2608 and a dual YM2203 (and an AY-3-8910), every kind of wait, a loop and a tag.
VgmWriter SampleVgm() {
  VgmWriter v;
  v.Field(kYm2608Field, 7'987'200).Field(kYm2203Field, 3'993'600 | 1u << 30);
  v.Field(kAy8910Field, 1'789'750).Field(0x78, kYm2149Type);
  v.Cmd({0x56, 0x28, 0xF0}).Cmd({0x57, 0x30, 0x11}).Wait(100);
  v.Loop().Cmd({0x55, 0x07, 0x38}).Cmd({0xA5, 0x08, 0x0F}).Cmd({0x62});
  v.Cmd({0xA0, 0x88, 0x05}).Cmd({0x63}).Cmd({0x7F}).Cmd({0x70}).Cmd({0xA0, 0x08, 0x0C});
  v.gd3 = {u"Opening", u"オープニング", u"Game",   u"",     u"PC-98", u"", u"Composer \U0001D11E",
           u"作曲者",  u"1990",         u"ripper", u"notes"};
  return v;
}

TEST(VgmReader, ReadsChipsWritesWaitsLoopAndTag) {
  const LogRead read = ReadVgm(SampleVgm().Bytes());
  ASSERT_EQ(read.problem, LogProblem::kNone);
  const RegisterLog& log = *read.log;
  ASSERT_EQ(log.chips.size(), 4u);
  EXPECT_EQ(log.chips[0].kind, ChipKind::kYm2203);
  EXPECT_EQ(log.chips[0].clock_hz, 3'993'600u);
  EXPECT_EQ(log.chips[1].kind, ChipKind::kYm2203);
  EXPECT_EQ(log.chips[1].index, 1);
  EXPECT_EQ(log.chips[2].kind, ChipKind::kYm2608);
  EXPECT_EQ(log.chips[3].kind, ChipKind::kAy8910);
  EXPECT_EQ(log.chips[3].variant, kYm2149Type);
  EXPECT_EQ(log.chips[2].variant, 0);
  const std::vector<LogWrite> expected = {
      {0, 2, 0, 0x28, 0xF0},   {0, 2, 1, 0x30, 0x11},       {100, 0, 0, 0x07, 0x38},
      {100, 1, 0, 0x08, 0x0F}, {835, 3 + 0, 0, 0x08, 0x05}, {835 + 882 + 16 + 1, 3, 0, 0x08, 0x0C}};
  // The AY write with bit 7 set addresses a second AY the header does not name: dropped.
  std::vector<LogWrite> want = expected;
  want.erase(want.begin() + 4);
  EXPECT_EQ(log.writes, want);
  EXPECT_EQ(log.total_ticks, 835u + 882 + 16 + 1);
  ASSERT_TRUE(log.loop_tick);
  EXPECT_EQ(*log.loop_tick, 100u);
  EXPECT_EQ(log.loop_write, 2u);
  EXPECT_EQ(log.FrameOf(44100), 48000u);
  EXPECT_EQ(log.tags.title, "Opening");
  EXPECT_EQ(log.tags.title_jp, "オープニング");
  EXPECT_EQ(log.tags.system, "PC-98");
  EXPECT_EQ(log.tags.author, "Composer \xF0\x9D\x84\x9E");
  EXPECT_EQ(log.tags.author_jp, "作曲者");
  EXPECT_EQ(log.tags.notes, "notes");
}

TEST(VgmReader, VgzGivesTheSameLog) {
  const std::vector<uint8_t> vgm = SampleVgm().Bytes();
  const LogRead plain = ReadVgm(vgm), packed = ReadVgm(Gzip(vgm));
  ASSERT_EQ(packed.problem, LogProblem::kNone);
  EXPECT_EQ(packed.log->writes, plain.log->writes);
  EXPECT_EQ(packed.log->loop_tick, plain.log->loop_tick);
  EXPECT_EQ(packed.log->tags.title_jp, plain.log->tags.title_jp);
  EXPECT_TRUE(IsVgz(Gzip(vgm)));
  EXPECT_FALSE(IsVgz(Gzip({1, 2, 3, 4, 5})));
}

TEST(VgmReader, HeaderFieldsByVersion) {
  struct Case {
    std::string_view name;
    uint32_t version;
    size_t header_size;
    size_t field;
    uint8_t command;
    std::optional<ChipKind> chip;  // the chip the log holds, nullopt: none (no chip)
  };
  const Case cases[] = {
      {"1.00 has the SN76489", 0x100, 0x40, kSn76489Field, 0x50, ChipKind::kSn76489},
      {"1.01 has no YM2203 field", 0x101, 0x40, kYm2203Field, 0x55, std::nullopt},
      {"1.10 has the YM2612", 0x110, 0x40, kYm2612Field, 0x52, ChipKind::kYm2612},
      {"1.50 still no YM2608", 0x150, 0x80, kYm2608Field, 0x56, std::nullopt},
      {"1.51 has the YM2608", 0x151, 0x80, kYm2608Field, 0x56, ChipKind::kYm2608},
      // The data offset ends the header before the field: it reads as 0.
      {"a field past the data offset", 0x171, 0x44, kYm2608Field, 0x56, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VgmWriter v;
    v.version = c.version;
    v.header_size = c.header_size;
    v.Field(c.field, 1'000'000).Cmd({c.command, 1});
    if (c.command != 0x50) v.Cmd({2});  // the SN76489's write has no register byte
    std::vector<uint8_t> bytes = v.Bytes();
    if (c.field >= c.header_size) bytes.resize(bytes.size() + 0x40, 0x66);  // the field is there
    if (c.field >= c.header_size) Put32(bytes, c.field, 1'000'000);
    const LogRead read = ReadVgm(bytes);
    if (!c.chip) {
      EXPECT_EQ(read.problem, LogProblem::kNoChip);
      continue;
    }
    ASSERT_EQ(read.problem, LogProblem::kNone);
    ASSERT_EQ(read.log->chips.size(), 1u);
    EXPECT_EQ(read.log->chips[0].kind, *c.chip);
    EXPECT_EQ(read.log->writes.size(), 1u);
  }
}

TEST(VgmReader, VolumeAndLoopModifiersByVersion) {
  struct Case {
    std::string_view name;
    uint32_t version;
    uint8_t volume, base, modifier;
    float gain;
    int loop_base, loop_modifier;
  };
  const Case cases[] = {
      {"1.60: all three", 0x160, 0x20, 0xFF, 0x20, 2.0f, -1, 0x20},
      {"a volume of C1h is a quarter", 0x160, 0xC1, 2, 0x08, 0.25f, 2, 0x08},
      {"C0h is the loudest, E0h half", 0x171, 0xC0, 0, 0, 64.0f, 0, 0x10},
      {"1.51: no loop base yet", 0x151, 0xE0, 3, 0x30, 0.5f, 0, 0x30},
      {"1.50: the volume alone", 0x150, 0x40, 3, 0x30, 4.0f, 0, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VgmWriter v;
    v.version = c.version;
    v.Field(kSn76489Field, 3'579'545).Field(0x7C, c.volume | c.base << 16 | c.modifier << 24);
    v.Wait(10);
    const LogRead read = ReadVgm(v.Bytes());
    ASSERT_EQ(read.problem, LogProblem::kNone);
    EXPECT_FLOAT_EQ(read.log->gain, c.gain);
    EXPECT_EQ(read.log->loop_base, c.loop_base);
    EXPECT_EQ(read.log->loop_modifier, c.loop_modifier);
  }
}

TEST(VgmReader, BeforeVersion110TheYm2413ClockDrivesAYm2612) {
  VgmWriter v;
  v.version = 0x101;
  v.header_size = 0x40;
  v.Field(kYm2413Field, 3'579'545).Cmd({0x52, 0x28, 0xF0});
  const LogRead read = ReadVgm(v.Bytes());
  ASSERT_EQ(read.problem, LogProblem::kNone);
  ASSERT_EQ(read.log->chips.size(), 2u);
  EXPECT_EQ(read.log->chips[1].kind, ChipKind::kYm2612);
  EXPECT_EQ(read.log->chips[1].clock_hz, 3'579'545u);
  EXPECT_EQ(read.log->writes.size(), 1u);
}

TEST(VgmReader, Ym2608DeltaTBlockBecomesABlob) {
  VgmWriter v;
  v.Field(kYm2608Field, 7'987'200);
  v.Cmd({0x56, 0x10, 0x00});
  std::vector<uint8_t> block;
  test::Append32(block, 0x40000);  // the memory's size
  test::Append32(block, 0x100);    // where the bytes go
  block.insert(block.end(), {0x11, 0x22, 0x33});
  v.Block(0x81, block).Block(0x00, {1, 2, 3}).Cmd({0x57, 0x00, 0xA0});
  const LogRead read = ReadVgm(v.Bytes());
  ASSERT_EQ(read.problem, LogProblem::kNone);
  ASSERT_EQ(read.log->blobs.size(), 1u);  // YM2612 PCM (type 0) is libgme's
  const LogBlob& blob = read.log->blobs[0];
  EXPECT_EQ(blob.before, 1u);
  EXPECT_EQ(blob.memory_size, 0x40000u);
  EXPECT_EQ(blob.start_address, 0x100u);
  EXPECT_EQ(blob.data, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  EXPECT_EQ(read.log->writes.size(), 2u);
}

TEST(LogReaders, RefuseDamagedFiles) {
  struct Case {
    std::string_view name;
    std::vector<uint8_t> bytes;
    LogProblem problem;
  };
  const auto vgm = [](auto change) {
    VgmWriter v;
    v.Field(kYm2608Field, 7'987'200).Cmd({0x56, 0x28, 0xF0}).Wait(10);
    change(v);
    return v.Bytes();
  };
  const auto patched = [](std::vector<uint8_t> b, size_t at, uint32_t value) {
    Put32(b, at, value);
    return b;
  };
  const auto s98 = [](auto change) {
    S98Writer s;
    s.devices = {{4, 7'987'200, 0}};
    s.Cmd({0x00, 0x28, 0xF0}).Cmd({0xFF});
    change(s);
    return s.Bytes();
  };
  const auto none = [](auto&) {};
  const std::vector<uint8_t> base_vgm = vgm(none), base_s98 = s98(none);
  std::vector<uint8_t> huge(kMaxInflatedBytes + 1, 0);
  huge[0] = 'V', huge[1] = 'g', huge[2] = 'm', huge[3] = ' ';
  std::vector<uint8_t> cut_gzip = Gzip(base_vgm);
  cut_gzip.resize(cut_gzip.size() / 2);
  const Case cases[] = {
      {"no magic", {'V', 'g', 'x', ' ', 0, 0}, LogProblem::kNotALog},
      {"a short VGM header", {'V', 'g', 'm', ' ', 0, 0}, LogProblem::kBadHeader},
      {"data offset past the end", patched(base_vgm, 0x34, 0x10000), LogProblem::kOffsetOutside},
      {"loop into the header", patched(base_vgm, 0x1C, 0x10), LogProblem::kBadLoop},
      {"loop between two commands", patched(base_vgm, 0x1C, 0x100 - 0x1C + 1),
       LogProblem::kBadLoop},
      {"loop past the end", patched(base_vgm, 0x1C, 0x10000), LogProblem::kOffsetOutside},
      {"GD3 past the end", patched(base_vgm, 0x14, 0x10000), LogProblem::kOffsetOutside},
      {"a data block longer than the file", vgm([](VgmWriter& v) {
         v.Cmd({0x67, 0x66, 0x81, 0xFF, 0xFF, 0x00, 0x00, 1, 2, 3});
         v.end = false;
       }),
       LogProblem::kOverlongBlock},
      {"a ROM block too short for its header", vgm([](VgmWriter& v) {
         v.Block(0x81, {1, 2, 3});
       }),
       LogProblem::kOverlongBlock},
      {"an undefined command", vgm([](VgmWriter& v) { v.Cmd({0x20}); }), LogProblem::kBadCommand},
      {"no chip", patched(base_vgm, kYm2608Field, 0), LogProblem::kNoChip},
      {"a cut gzip stream", cut_gzip, LogProblem::kBadGzip},
      {"a gzip stream inflating too far", Gzip(huge), LogProblem::kBadGzip},
      {"S98 compressed", patched(base_s98, 0x0C, 100), LogProblem::kBadHeader},
      {"S98 too many devices", patched(base_s98, 0x1C, 1000), LogProblem::kOffsetOutside},
      {"S98 data inside the header", patched(base_s98, 0x14, 0x10), LogProblem::kBadHeader},
      {"S98 data past the end", patched(base_s98, 0x14, 0x10000), LogProblem::kOffsetOutside},
      {"S98 loop into the header", patched(base_s98, 0x18, 0x08), LogProblem::kBadLoop},
      {"S98 loop inside a write", patched(base_s98, 0x18, 0x31), LogProblem::kBadLoop},
      {"S98 tag past the end", patched(base_s98, 0x10, 0x10000), LogProblem::kOffsetOutside},
      {"S98 unknown device", patched(base_s98, 0x20, 77), LogProblem::kBadHeader},
      {"S98 endless sync count", s98([](S98Writer& s) {
         s.Cmd({0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
       }),
       LogProblem::kBadCommand},
      {"S98 cut sync count", s98([](S98Writer& s) {
         s.Cmd({0xFE, 0x80});
         s.end = false;
       }),
       LogProblem::kBadCommand},
      {"S98 reserved command", s98([](S98Writer& s) { s.Cmd({0x90}); }), LogProblem::kBadCommand},
      {"VGM longer than 2^32 samples", vgm([](VgmWriter& v) {
         for (int i = 0; i < 65538; ++i) v.Wait(65535);
       }),
       LogProblem::kTooLong},
      {"S98 longer than 2^32 syncs", s98([](S98Writer& s) {
         s.Cmd({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).Cmd({0xFF});
       }),
       LogProblem::kTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogRead read = ReadLog(c.bytes);
    EXPECT_EQ(read.problem, c.problem);
    EXPECT_FALSE(read.log);
  }
  EXPECT_EQ(ReadLog(base_vgm).problem, LogProblem::kNone);
  EXPECT_EQ(ReadLog(base_s98).problem, LogProblem::kNone);
}

TEST(S98Reader, ReadsDevicesSyncsLoopAndTag) {
  S98Writer s;
  s.numerator = 1;
  s.denominator = 60;  // a sync of 1/60 s
  s.devices = {{4, 7'987'200, 0}, {15, 1'996'800, 3}, {1, 1'996'800, 0}};
  s.Cmd({0x00, 0x28, 0xF0}).Cmd({0x01, 0x30, 0x11}).Cmd({0xFF});
  s.Loop().Cmd({0x02, 0x08, 0x0F}).Cmd({0xFE, 0x81, 0x01});  // 0x81 = 1 + 128 syncs, plus 2
  s.Cmd({0x08, 0x00, 0x00});                                 // a device not listed: dropped
  s.tag = "[S98]\xEF\xBB\xBFtitle=Theme\nARTIST=Someone\r\ngame=Game\nsystem=PC-8801\nbad line\n";
  const LogRead read = ReadS98(s.Bytes());
  ASSERT_EQ(read.problem, LogProblem::kNone);
  const RegisterLog& log = *read.log;
  ASSERT_EQ(log.chips.size(), 3u);
  EXPECT_EQ(log.chips[0].kind, ChipKind::kYm2608);
  EXPECT_EQ(log.chips[1].kind, ChipKind::kAy8910);
  EXPECT_EQ(log.chips[1].variant, kAy8910Type);
  EXPECT_EQ(log.chips[2].kind, ChipKind::kAy8910);
  EXPECT_EQ(log.chips[2].variant, kYm2149Type);
  EXPECT_EQ(log.chips[2].index, 1);
  EXPECT_EQ(log.chips[1].clock_hz, 1'996'800u);
  EXPECT_EQ(log.chips[1].pan, 3);
  const std::vector<LogWrite> want = {
      {0, 0, 0, 0x28, 0xF0}, {0, 0, 1, 0x30, 0x11}, {1, 1, 0, 0x08, 0x0F}};
  EXPECT_EQ(log.writes, want);
  EXPECT_EQ(log.total_ticks, 1u + 129 + 2);
  EXPECT_EQ(log.loop_tick, 1u);
  EXPECT_EQ(log.loop_write, 2u);
  EXPECT_EQ(log.FrameOf(60), 48000u);
  EXPECT_EQ(log.tags.title, "Theme");
  EXPECT_EQ(log.tags.author, "Someone");
  EXPECT_EQ(log.tags.system, "PC-8801");
}

TEST(S98Reader, OlderVersionsAndDefaults) {
  S98Writer v1;
  v1.version = '1';
  v1.Cmd({0x01, 0x10, 0x80}).Cmd({0xFF});
  v1.tag = "\x83\x65\x81\x5B\x83\x7D";  // Shift-JIS, kept as stored
  const LogRead one = ReadS98(v1.Bytes());
  ASSERT_EQ(one.problem, LogProblem::kNone);
  ASSERT_EQ(one.log->chips.size(), 1u);
  EXPECT_EQ(one.log->chips[0].kind, ChipKind::kYm2608);
  EXPECT_EQ(one.log->chips[0].clock_hz, 7'987'200u);
  EXPECT_EQ(one.log->FrameOf(100), 48000u);  // 10 ms syncs
  EXPECT_EQ(one.log->tags.title, "\x83\x65\x81\x5B\x83\x7D");
  EXPECT_FALSE(one.log->loop_tick);

  S98Writer v2;
  v2.version = '2';
  v2.devices = {{2, 3'993'600, 0}, {2, 3'993'600, 0}};
  v2.Cmd({0x02, 0x28, 0xF1});
  const LogRead two = ReadS98(v2.Bytes());
  ASSERT_EQ(two.problem, LogProblem::kNone);
  ASSERT_EQ(two.log->chips.size(), 2u);
  EXPECT_EQ(two.log->chips[1].kind, ChipKind::kYm2203);
  EXPECT_EQ(two.log->chips[1].index, 1);
  EXPECT_EQ(two.log->writes.size(), 1u);
  EXPECT_EQ(two.log->writes[0].chip, 1);

  S98Writer sjis;
  sjis.devices = {{2, 3'993'600, 0}};
  sjis.tag = "[S98]title=\x83\x65\x81\x5B\x83\x7D\n";
  EXPECT_EQ(ReadS98(sjis.Bytes()).log->tags.title, "\x83\x65\x81\x5B\x83\x7D");
}

TEST(LogChips, NamesTheChipThatCannotBePlayed) {
  VgmWriter opm;
  opm.Field(kYm2608Field, 7'987'200).Field(kYm2151Field, 3'579'545);
  const std::vector<LogChip> chips = NamedChips(Gzip(opm.Bytes()));
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(UnplayableMessage(LogFormat::kVgm, chips),
            "VGM needs the YM2151, which KAVO cannot play");

  S98Writer s;
  s.devices = {{2, 3'993'600, 0}, {5, 4'000'000, 0}};
  EXPECT_EQ(UnplayableMessage(LogFormat::kS98, NamedChips(s.Bytes())),
            "S98 needs the YM2151, which KAVO cannot play");

  VgmWriter playable;
  playable.Field(kYm2203Field, 3'993'600).Field(kAy8910Field, 1'789'750);
  playable.Field(kSn76489Field, 3'579'545);
  EXPECT_EQ(NamedChips(playable.Bytes()).size(), 3u);
  EXPECT_EQ(UnplayableMessage(LogFormat::kVgm, NamedChips(playable.Bytes())), "");
}

}  // namespace
}  // namespace kavo::logs
