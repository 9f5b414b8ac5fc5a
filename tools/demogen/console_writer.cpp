#include "demogen/console_writer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <tuple>

namespace kavo::demo {
namespace {

// The script's bytes: a register (below 0xFE) and its value; kWait and a frame count; kJump and
// an address.
constexpr uint8_t kWait = 0xFE, kJump = 0xFF;

void Le16(Bytes& out, uint16_t v) { Append(out, {uint8_t(v), uint8_t(v >> 8)}); }

// Machine code with forward labels: 8-bit relative branches and 16-bit absolute addresses.
class Code {
 public:
  explicit Code(uint16_t origin) : origin_(origin) {}
  Code& operator()(std::initializer_list<uint8_t> b) {
    Append(bytes_, b);
    return *this;
  }
  void Label(const std::string& name) { labels_[name] = here(); }
  // A relative branch's displacement byte, from the byte after it.
  Code& Rel(const std::string& name) {
    fixups_.push_back({bytes_.size(), name, true, 0});
    bytes_.push_back(0);
    return *this;
  }
  Code& Abs(const std::string& name, int addend = 0) {
    fixups_.push_back({bytes_.size(), name, false, addend});
    Le16(bytes_, 0);
    return *this;
  }
  uint16_t here() const { return static_cast<uint16_t>(origin_ + bytes_.size()); }
  uint16_t at(const std::string& name) const { return labels_.at(name); }
  uint16_t origin() const { return origin_; }
  Bytes& bytes() { return bytes_; }
  Bytes Finish() const {
    Bytes out = bytes_;
    for (const Fixup& f : fixups_) {
      const auto target = static_cast<uint16_t>(labels_.at(f.label) + f.addend);
      if (f.relative) {
        const int d = target - (origin_ + static_cast<int>(f.at) + 1);
        assert(d >= -128 && d <= 127);
        out[f.at] = static_cast<uint8_t>(d);
      } else {
        out[f.at] = static_cast<uint8_t>(target);
        out[f.at + 1] = static_cast<uint8_t>(target >> 8);
      }
    }
    return out;
  }

 private:
  struct Fixup {
    size_t at;
    std::string label;
    bool relative;
    int addend;
  };
  uint16_t origin_;
  Bytes bytes_;
  std::vector<Fixup> fixups_;
  std::map<std::string, uint16_t> labels_;
};

// The scripts after the code, and the table of their addresses that init reads.
void AppendScripts(Code& c, const std::vector<ChipScript>& songs) {
  c.Label("table");
  auto at = static_cast<uint16_t>(c.here() + 2 * songs.size());
  std::vector<Bytes> streams;
  for (const ChipScript& s : songs) {
    streams.push_back(s.Stream(at));
    Le16(c.bytes(), at);
    at = static_cast<uint16_t>(at + streams.back().size());
  }
  for (const Bytes& s : streams) Append(c.bytes(), s);
}

// The 6502 player. Zero page: $00/$01 the script's pointer, $02 the frames left to wait.
// init (A = song): the pointer from the table, a wait of one, the four tone channels enabled,
// then the first play. play: once the wait runs out, writes registers up to the next wait.
constexpr uint16_t kNsfLoad = 0x8000;

// A 6502 script player at `origin` writing registers from `registers` on; `setup` runs in init.
Code Player6502(const std::vector<ChipScript>& songs, uint16_t origin, uint16_t registers,
                std::initializer_list<uint8_t> setup) {
  Code c(origin);
  c.Label("init");
  c({0x0A, 0xAA});                          // asl a; tax
  c({0xBD}).Abs("table");                   // lda table,x
  c({0x85, 0x00});                          // sta $00
  c({0xBD}).Abs("table", 1);                // lda table+1,x
  c({0x85, 0x01, 0xA9, 0x01, 0x85, 0x02});  // sta $01; lda #1; sta $02
  c(setup);
  c({0x4C}).Abs("play");  // jmp play: the first frame's writes at once
  c.Label("play");
  c({0xC6, 0x02, 0xD0}).Rel("done");  // dec $02; bne done
  c.Label("next");
  c({0xA0, 0x00, 0xB1, 0x00});         // ldy #0; lda ($00),y
  c({0xC9, kWait, 0xF0}).Rel("wait");  // cmp #kWait; beq wait
  c({0xB0}).Rel("jump");               // bcs jump
  c({0xAA, 0xC8, 0xB1, 0x00, 0x9D});   // tax; iny; lda ($00),y; sta registers,x
  c({uint8_t(registers), uint8_t(registers >> 8)});
  c({0x20}).Abs("skip2");  // jsr skip2
  c({0x4C}).Abs("next");   // jmp next
  c.Label("wait");
  c({0xC8, 0xB1, 0x00, 0x85, 0x02});  // iny; lda ($00),y; sta $02
  c({0x20}).Abs("skip2");
  c.Label("done");
  c({0x60});
  c.Label("jump");  // iny; lda ($00),y; pha; iny; lda ($00),y; sta $01; pla; sta $00
  c({0xC8, 0xB1, 0x00, 0x48, 0xC8, 0xB1, 0x00, 0x85, 0x01, 0x68, 0x85, 0x00});
  c({0x4C}).Abs("next");
  c.Label("skip2");  // clc; lda $00; adc #2; sta $00; bcc +2; inc $01; rts
  c({0x18, 0xA5, 0x00, 0x69, 0x02, 0x85, 0x00, 0x90, 0x02, 0xE6, 0x01, 0x60});
  AppendScripts(c, songs);
  return c;
}

Code NesPlayer(const std::vector<ChipScript>& songs) {
  return Player6502(songs, kNsfLoad, 0x4000, {0xA9, 0x0F, 0x8D, 0x15, 0x40});  // $4015 = $0F
}

// A Z80 script player at `origin`. RAM: $C000/$C001 the script's pointer, $C002 the frames left
// to wait. `write` puts the value at (hl) into the register numbered a, and steps hl past it.
Code Z80Player(const std::vector<ChipScript>& songs, uint16_t origin,
               std::initializer_list<uint8_t> write) {
  Code c(origin);
  c.Label("init");
  c({0x87, 0x5F, 0x16, 0x00, 0x21}).Abs("table");  // add a,a; ld e,a; ld d,0; ld hl,table
  c({0x19, 0x7E, 0x23, 0x66, 0x6F});  // add hl,de; ld a,(hl); inc hl; ld h,(hl); ld l,a
  c({0x22, 0x00, 0xC0});              // ld ($C000),hl
  c({0x3E, 0x01, 0x32, 0x02, 0xC0});  // ld a,1; ld ($C002),a
  c({0xC3}).Abs("play");              // jp play: the first frame's writes at once
  c.Label("play");
  c({0x21, 0x02, 0xC0, 0x35, 0xC0});  // ld hl,$C002; dec (hl); ret nz
  c({0x2A, 0x00, 0xC0});              // ld hl,($C000)
  c.Label("next");
  c({0x7E, 0x23, 0xFE, kWait, 0x28}).Rel("wait");  // ld a,(hl); inc hl; cp kWait; jr z,wait
  c({0x30}).Rel("jump");                           // jr nc,jump
  c(write);
  c({0x18}).Rel("next");
  c.Label("wait");
  c({0x7E, 0x23, 0x32, 0x02, 0xC0});  // ld a,(hl); inc hl; ld ($C002),a
  c({0x22, 0x00, 0xC0, 0xC9});        // ld ($C000),hl; ret
  c.Label("jump");
  c({0x7E, 0x23, 0x66, 0x6F, 0x18}).Rel("next");  // ld a,(hl); inc hl; ld h,(hl); ld l,a
  AppendScripts(c, songs);
  return c;
}

// The MSX player at $4000: the PSG through ports $A0 (the register's number) and $A1.
constexpr uint16_t kKssLoad = 0x4000;

Code MsxPlayer(const std::vector<ChipScript>& songs) {
  // out ($A0),a; ld a,(hl); inc hl; out ($A1),a
  return Z80Player(songs, kKssLoad, {0xD3, 0xA0, 0x7E, 0x23, 0xD3, 0xA1});
}

// The ZX Spectrum 128's player at $8000: the PSG through ports $FFFD (the register's number)
// and $BFFD. Its stack below $F000.
constexpr uint16_t kAyLoad = 0x8000, kAyStack = 0xF000;

Code SpectrumPlayer(const std::vector<ChipScript>& songs) {
  // ld bc,$FFFD; out (c),a; ld a,(hl); inc hl; ld b,$BF; out (c),a
  return Z80Player(songs, kAyLoad,
                   {0x01, 0xFD, 0xFF, 0xED, 0x79, 0x7E, 0x23, 0x06, 0xBF, 0xED, 0x79});
}

// The Atari player (6502) at $2000, writing POKEY's registers from $D200 on.
constexpr uint16_t kSapLoad = 0x2000;

// The PC Engine player: the 6502 player (its CPU runs the 6502's instructions) at $E000, in the
// file's first 8 KiB bank, which also holds the interrupt vectors at its end. Logical pages: 0
// the I/O (the PSG from $0800), 1 the RAM (the zero page at $2000), 7 that bank. init enables the
// video chip's vertical-blank interrupt, whose handler calls play.
constexpr uint16_t kHesLoad = 0xE000;
constexpr size_t kHesBank = 0x2000;

Code PcEnginePlayer(const std::vector<ChipScript>& songs) {
  Code c = Player6502(songs, kHesLoad, 0x0800,
                      {0xA9, 0x05, 0x8D, 0x00, 0x00,  // lda #5; sta $0000: the VDC's control
                       0xA9, 0x08, 0x8D, 0x02, 0x00,  // lda #8; sta $0002: vertical blank
                       0xA9, 0x00, 0x8D, 0x03, 0x00,  // lda #0; sta $0003
                       0xA9, 0x05, 0x8D, 0x02, 0x14,  // lda #5; sta $1402: that interrupt alone
                       0xA9, 0xFF, 0x8D, 0x01, 0x08,  // lda #$ff; sta $0801: both sides, loud
                       0x58});                        // cli
  c.Label("irq");
  c({0x48, 0xDA, 0x5A, 0xAD, 0x00, 0x00});  // pha; phx; phy; lda $0000: the VDC's status
  c({0x20}).Abs("play");                    // jsr play
  c({0x7A, 0xFA, 0x68, 0x40});              // ply; plx; pla; rti
  return c;
}

// The Game Boy player (its CPU's instruction set) at $0400. Work RAM: $C000/$C001 the script's
// pointer, $C002 the frames left to wait. Registers are written through ld ($FF00+C),a.
constexpr uint16_t kGbsLoad = 0x0400;

Code GbPlayer(const std::vector<ChipScript>& songs) {
  Code c(kGbsLoad);
  c.Label("init");
  c({0x87, 0x5F, 0x16, 0x00, 0x21}).Abs("table");       // add a,a; ld e,a; ld d,0; ld hl,table
  c({0x19, 0x2A, 0x66, 0x6F});                          // add hl,de; ld a,(hl+); ld h,(hl); ld l,a
  c({0x7D, 0xEA, 0x00, 0xC0, 0x7C, 0xEA, 0x01, 0xC0});  // the pointer to $C000
  c({0x3E, 0x01, 0xEA, 0x02, 0xC0});                    // a wait of one
  c({0xC3}).Abs("play");                                // jp play: the first frame's writes at once
  c.Label("play");
  c({0x21, 0x02, 0xC0, 0x35, 0xC0});                    // ld hl,$C002; dec (hl); ret nz
  c({0xFA, 0x00, 0xC0, 0x6F, 0xFA, 0x01, 0xC0, 0x67});  // hl = the pointer
  c.Label("next");
  c({0x2A, 0xFE, kWait, 0x28}).Rel("wait");  // ld a,(hl+); cp kWait; jr z,wait
  c({0x30}).Rel("jump");                     // jr nc,jump
  c({0x4F, 0x2A, 0xE2, 0x18}).Rel("next");   // ld c,a; ld a,(hl+); ld ($FF00+C),a; jr next
  c.Label("wait");
  c({0x2A, 0xEA, 0x02, 0xC0});                                // the wait to $C002
  c({0x7D, 0xEA, 0x00, 0xC0, 0x7C, 0xEA, 0x01, 0xC0, 0xC9});  // the pointer back; ret
  c.Label("jump");
  c({0x2A, 0x4F, 0x66, 0x69, 0x18}).Rel("next");  // ld a,(hl+); ld c,a; ld h,(hl); ld l,c
  AppendScripts(c, songs);
  return c;
}

void Text(Bytes& out, std::string_view text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

Bytes Chunk32(std::string_view id, const Bytes& data) {
  Bytes out;
  Le32(out, static_cast<uint32_t>(data.size()));
  AppendText(out, id);
  Append(out, data);
  return out;
}

Bytes Strings(std::initializer_list<std::string_view> texts) {
  Bytes out;
  for (std::string_view t : texts) {
    AppendText(out, t);
    out.push_back(0);
  }
  return out;
}

// A tone register for a computed value, within the registers' 11 bits.
uint16_t Period(double value) {
  return static_cast<uint16_t>(std::clamp(std::lround(value), 0l, 2047l));
}

}  // namespace

ChipScript& ChipScript::Write(uint8_t reg, uint8_t value) {
  assert(reg < kWait);
  Append(bytes_, {reg, value});
  return *this;
}

ChipScript& ChipScript::Wait(int frames) {
  for (; frames > 0; frames -= 255) Append(bytes_, {kWait, uint8_t(std::min(frames, 255))});
  return *this;
}

ChipScript& ChipScript::Then(const ChipScript& writes) {
  demo::Append(bytes_, writes.bytes_);
  return *this;
}

ChipScript& ChipScript::Loop() {
  loop_ = bytes_.size();
  return *this;
}

Bytes ChipScript::Stream(uint16_t base) const {
  Bytes out = bytes_;
  uint16_t target;
  if (loop_) {
    target = static_cast<uint16_t>(base + *loop_);
  } else {
    target = static_cast<uint16_t>(base + out.size());
    Append(out, {kWait, 255});  // the end idles
  }
  Append(out, {kJump});
  Le16(out, target);
  return out;
}

uint16_t NesSquarePeriod(double hz) { return Period(kNesCpuHz / (16.0 * hz) - 1.0); }
uint16_t NesTrianglePeriod(double hz) { return Period(kNesCpuHz / (32.0 * hz) - 1.0); }
double NesSquareHz(uint16_t period) { return kNesCpuHz / (16.0 * (period + 1)); }
double NesTriangleHz(uint16_t period) { return kNesCpuHz / (32.0 * (period + 1)); }

void NesSquareTone(ChipScript& s, int channel, uint16_t period, int volume) {
  const auto base = static_cast<uint8_t>(channel ? kNesSquare2 : kNesSquare1);
  // Duty 50 %, the length counter halted, a constant volume; the sweep off (negate set, so that
  // a long period is not silenced by the sweep's overflow check).
  s.Write(base, static_cast<uint8_t>(0xB0 | (volume & 15))).Write(base + 1, 0x08);
  s.Write(base + 2, static_cast<uint8_t>(period)).Write(base + 3, uint8_t(0x08 | period >> 8));
}

void NesTriangleTone(ChipScript& s, uint16_t period) {
  s.Write(kNesTriangle, 0xFF);  // the linear counter held at its longest
  s.Write(kNesTriangle + 2, static_cast<uint8_t>(period));
  s.Write(kNesTriangle + 3, static_cast<uint8_t>(0x08 | period >> 8));
}

Bytes Nsf(const std::vector<ChipScript>& songs, const ConsoleTags& tags) {
  const Code c = NesPlayer(songs);
  Bytes out;
  AppendText(out, "NESM\x1A");
  Append(out, {1, uint8_t(songs.size()), 1});
  Le16(out, kNsfLoad);
  Le16(out, c.at("init"));
  Le16(out, c.at("play"));
  Text(out, tags.game, 32);
  Text(out, tags.author, 32);
  Text(out, tags.copyright, 32);
  Le16(out, 16'639);  // NTSC: microseconds between play calls
  Text(out, "", 8);   // no bank switching
  Le16(out, 19'997);  // PAL
  Append(out, {0, 0, 0, 0, 0, 0});
  Append(out, c.Finish());
  return out;
}

Bytes Nsfe(const std::vector<NsfeSong>& songs, const ConsoleTags& tags) {
  std::vector<ChipScript> scripts;
  for (const NsfeSong& s : songs) scripts.push_back(s.script);
  const Code c = NesPlayer(scripts);
  Bytes info;
  Le16(info, kNsfLoad);
  Le16(info, c.at("init"));
  Le16(info, c.at("play"));
  Append(info, {0, 0, uint8_t(songs.size()), 0});
  Bytes times, titles;
  for (const NsfeSong& s : songs) {
    Le32(times, static_cast<uint32_t>(s.length_ms));
    Append(titles, Strings({s.title}));
  }
  Bytes out;
  AppendText(out, "NSFE");
  Append(out, Chunk32("INFO", info));
  Append(out, Chunk32("DATA", c.Finish()));
  Append(out, Chunk32("auth", Strings({tags.game, tags.author, tags.copyright, "KAVO"})));
  Append(out, Chunk32("time", times));
  Append(out, Chunk32("tlbl", titles));
  Append(out, Chunk32("NEND", {}));
  return out;
}

uint16_t GbSquareRegister(double hz) { return Period(2048.0 - 131072.0 / hz); }
uint16_t GbWaveRegister(double hz) { return Period(2048.0 - 65536.0 / hz); }
double GbSquareHz(uint16_t reg) { return 131072.0 / (2048 - reg); }
double GbWaveHz(uint16_t reg) { return 65536.0 / (2048 - reg); }

void GbSoundOn(ChipScript& s) { s.Write(0x26, 0x80).Write(0x24, 0x77).Write(0x25, 0xFF); }

void GbSquareTone(ChipScript& s, int channel, uint16_t reg) {
  const uint8_t base = channel ? 0x15 : 0x10;     // NR10 (square 2 has no sweep register)
  if (!channel) s.Write(base, 0x00);              // no sweep
  s.Write(base + 1, 0x80).Write(base + 2, 0xF0);  // duty 50 %; volume 15, held
  s.Write(base + 3, static_cast<uint8_t>(reg)).Write(base + 4, uint8_t(0x80 | reg >> 8));
}

void GbWaveTone(ChipScript& s, uint16_t reg) {
  s.Write(0x1A, 0x00);  // the wave memory is written with the channel off
  for (int i = 0; i < 16; ++i) {
    // A triangle of 32 four-bit samples: 0 up to 15, 15 down to 0.
    const int a = i < 8 ? 2 * i : 2 * (15 - i) + 1, b = i < 8 ? 2 * i + 1 : 2 * (15 - i);
    s.Write(static_cast<uint8_t>(0x30 + i), static_cast<uint8_t>(a << 4 | b));
  }
  s.Write(0x1A, 0x80).Write(0x1B, 0x00).Write(0x1C, 0x20);  // on; full volume
  s.Write(0x1D, static_cast<uint8_t>(reg)).Write(0x1E, static_cast<uint8_t>(0x80 | reg >> 8));
}

Bytes Gbs(const std::vector<ChipScript>& songs, const ConsoleTags& tags) {
  const Code c = GbPlayer(songs);
  Bytes out;
  AppendText(out, "GBS");
  Append(out, {1, uint8_t(songs.size()), 1});
  Le16(out, kGbsLoad);
  Le16(out, c.at("init"));
  Le16(out, c.at("play"));
  Le16(out, 0xFFFE);    // the stack
  Append(out, {0, 0});  // the play routine on vertical blank
  Text(out, tags.game, 32);
  Text(out, tags.author, 32);
  Text(out, tags.copyright, 32);
  Append(out, c.Finish());
  return out;
}

double SpcSquareHz(uint16_t pitch) { return 32000.0 * pitch / 0x1000 / 16.0; }

Bytes Spc(const std::vector<uint16_t>& pitches, const std::string& song, const ConsoleTags& tags,
          int length_s) {
  constexpr size_t kRam = 0x100, kDsp = 0x10100, kSize = 0x10200;
  constexpr uint16_t kProgram = 0x0200, kDirectory = 0x0300, kSample = 0x0400;
  Bytes out(kSize, 0);
  const std::string_view magic = "SNES-SPC700 Sound File Data v0.30";
  std::copy(magic.begin(), magic.end(), out.begin());
  out[0x21] = out[0x22] = 0x1A;
  out[0x23] = 0x1A;  // an ID666 tag follows
  out[0x24] = 30;
  out[0x25] = static_cast<uint8_t>(kProgram);
  out[0x26] = static_cast<uint8_t>(kProgram >> 8);
  out[0x2B] = 0xEF;  // the stack pointer
  const auto put = [&](size_t at, std::string_view text, size_t size) {
    std::copy_n(text.begin(), std::min(text.size(), size), out.begin() + at);
  };
  put(0x2E, song, 32);
  put(0x4E, tags.game, 32);
  put(0x6E, "KAVO", 16);
  char seconds[4];
  std::snprintf(seconds, sizeof seconds, "%03d", std::clamp(length_s, 0, 999));
  put(0xA9, seconds, 3);
  put(0xAC, "01000", 5);  // the fade, in milliseconds
  put(0xB1, tags.author, 32);
  uint8_t keys = 0;
  for (size_t v = 0; v < pitches.size() && v < 8; ++v) keys |= uint8_t(1 << v);
  // The program: MOV $F2,#$4C; MOV $F3,#keys (key on); BRA -2.
  const Bytes program = {0x8F, 0x4C, 0xF2, 0x8F, keys, 0xF3, 0x2F, 0xFE};
  std::copy(program.begin(), program.end(), out.begin() + kRam + kProgram);
  // The sample directory's first entry: start and loop at the sample.
  for (size_t i : {size_t{0}, size_t{2}}) {
    out[kRam + kDirectory + i] = static_cast<uint8_t>(kSample);
    out[kRam + kDirectory + i + 1] = static_cast<uint8_t>(kSample >> 8);
  }
  // One BRR block, looping and the end: range 11, filter 0, eight samples of +7, eight of -8.
  const Bytes block = {0xB3, 0x77, 0x77, 0x77, 0x77, 0x88, 0x88, 0x88, 0x88};
  std::copy(block.begin(), block.end(), out.begin() + kRam + kSample);
  for (size_t v = 0; v < pitches.size() && v < 8; ++v) {
    uint8_t* r = &out[kDsp + 0x10 * v];
    r[0] = r[1] = 0x20;  // volume left and right
    r[2] = static_cast<uint8_t>(pitches[v]);
    r[3] = static_cast<uint8_t>(pitches[v] >> 8 & 0x3F);
    r[4] = 0;     // sample 0
    r[5] = 0;     // ADSR off: the gain register rules
    r[7] = 0x7F;  // a direct gain, full
  }
  out[kDsp + 0x0C] = out[kDsp + 0x1C] = 0x7F;  // main volume
  out[kDsp + 0x6C] = 0x20;                     // echo writes off
  out[kDsp + 0x5D] = kDirectory >> 8;
  out[kDsp + 0x6D] = 0x80;  // the echo buffer, unused, away from the program
  return out;
}

namespace {

// The tune's notes: MIDI keys in eighths (a length of 2 is a quarter).
struct Step {
  int key;
  int eighths;
};

constexpr int kEighthFrames = 10;

double KeyHz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

}  // namespace

Bytes ChordsGbs() {
  ChipScript s;
  GbSoundOn(s);
  s.Loop();
  for (const int root : {60, 65, 67, 62}) {
    GbSquareTone(s, 0, GbSquareRegister(KeyHz(root + 12)));
    GbSquareTone(s, 1, GbSquareRegister(KeyHz(root + 7)));
    GbWaveTone(s, GbWaveRegister(KeyHz(root - 12)));
    s.Write(0x21, 0xF1).Write(0x22, 0x45).Write(0x23, 0x80);  // a noise hit: NR42 to NR44
    s.Wait(20);
  }
  return Gbs({s}, {"Chords", "KAVO", ""});
}

Bytes ChordSpc() {
  std::vector<uint16_t> pitches;
  for (const int key : {48, 52, 55, 60, 64, 67, 72, 76}) {
    pitches.push_back(static_cast<uint16_t>(std::lround(KeyHz(key) * 16.0 / 32000.0 * 0x1000)));
  }
  return Spc(pitches, "Chord", {"Chords", "KAVO", ""}, 0);
}

Bytes YankeeDoodleNsf() {
  // In G: verse and chorus, each of eight two-beat bars.
  const std::vector<Step> melody = {
      {67, 1}, {67, 1}, {69, 1}, {71, 1}, {67, 1}, {71, 1}, {69, 1}, {62, 1},  // Yankee Doodle
      {67, 1}, {67, 1}, {69, 1}, {71, 1}, {67, 2}, {66, 2},                    // went to town
      {67, 1}, {67, 1}, {69, 1}, {71, 1}, {72, 1}, {71, 1}, {69, 1}, {67, 1},  // stuck a feather
      {66, 1}, {62, 1}, {64, 1}, {66, 1}, {67, 2}, {67, 2},                    // macaroni
      {64, 1}, {66, 1}, {64, 1}, {62, 1}, {64, 1}, {66, 1}, {67, 2},           // keep it up
      {62, 1}, {64, 1}, {62, 1}, {60, 1}, {59, 2}, {62, 2},                    // dandy
      {64, 1}, {66, 1}, {64, 1}, {62, 1}, {64, 1}, {66, 1}, {67, 1}, {64, 1},  // mind the music
      {62, 1}, {67, 1}, {66, 1}, {69, 1}, {67, 2}, {67, 2}};                   // handy
  // A chord a bar: its root (for the bass) and its third (for the harmony).
  struct Chord {
    int root, third;
  };
  constexpr Chord G{43, 59}, D{50, 54}, C{48, 52};
  const std::vector<Chord> chords = {G, D, G, D, G, C, D, G, C, G, G, D, C, G, D, G};

  std::vector<std::tuple<int, int, ChipScript>> parts;  // frame, order, writes
  int frame = 0;
  for (const Step& s : melody) {
    ChipScript on;
    NesSquareTone(on, 0, NesSquarePeriod(KeyHz(s.key + 12)), 12);
    parts.emplace_back(frame, 1, on);
    const int length = s.eighths * kEighthFrames;
    ChipScript off;
    off.Write(kNesSquare1, 0xB0);  // a short gap before the next note
    parts.emplace_back(frame + length - 2, 0, off);
    frame += length;
  }
  const int bar_frames = 4 * kEighthFrames;
  for (size_t b = 0; b < chords.size(); ++b) {
    const int at = static_cast<int>(b) * bar_frames;
    ChipScript harmony, bass, kick, snare;
    NesSquareTone(harmony, 1, NesSquarePeriod(KeyHz(chords[b].third + 12)), 5);
    NesTriangleTone(bass, NesTrianglePeriod(KeyHz(chords[b].root)));
    // The noise: a decaying envelope restarted by the length write; low, then high.
    kick.Write(kNesNoise, 0x02).Write(kNesNoise + 2, 0x0C).Write(kNesNoise + 3, 0x08);
    snare.Write(kNesNoise, 0x02).Write(kNesNoise + 2, 0x04).Write(kNesNoise + 3, 0x08);
    parts.emplace_back(at, 1, harmony);
    parts.emplace_back(at, 1, bass);
    parts.emplace_back(at, 1, kick);
    parts.emplace_back(at + bar_frames / 2, 1, snare);
  }
  std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
    return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b)
                                            : std::get<1>(a) < std::get<1>(b);
  });
  ChipScript song;
  song.Loop();
  int now = 0;
  for (const auto& [at, order, writes] : parts) {
    song.Wait(at - now);
    now = at;
    song.Then(writes);
  }
  song.Wait(frame - now);
  return Nsf({song}, {"Yankee Doodle", "Traditional; KAVO demogen", "Public domain"});
}

uint16_t MsxPsgPeriod(double hz) {
  return static_cast<uint16_t>(std::clamp(std::lround(kMsxPsgHz / (16.0 * hz)), 1l, 4095l));
}
double MsxPsgHz(uint16_t period) { return kMsxPsgHz / (16.0 * period); }

void MsxPsgTone(ChipScript& s, int channel, uint16_t period) {
  const auto fine = static_cast<uint8_t>(2 * channel);
  s.Write(fine, static_cast<uint8_t>(period)).Write(fine + 1, static_cast<uint8_t>(period >> 8));
  s.Write(static_cast<uint8_t>(8 + channel), 0x0F);          // full volume, no envelope
  s.Write(7, static_cast<uint8_t>(0x3F & ~(1 << channel)));  // this tone alone, no noise
}

Bytes Kss(const std::vector<ChipScript>& songs) {
  const Code c = MsxPlayer(songs);
  const Bytes code = c.Finish();
  Bytes out;
  AppendText(out, "KSSX");
  Le16(out, kKssLoad);
  Le16(out, static_cast<uint16_t>(code.size()));
  Le16(out, c.at("init"));
  Le16(out, c.at("play"));
  Append(out, {0, 0, 0x10, 0});  // no banks; the extended header; the PSG and SCC only
  // The extended header: the data's size, the songs (first and last), volumes as they are.
  Le32(out, static_cast<uint32_t>(code.size()));
  Le32(out, 0);
  Le16(out, 0);
  Le16(out, static_cast<uint16_t>(songs.size() - 1));
  Append(out, {0, 0, 0, 0});
  Append(out, code);
  return out;
}

uint8_t PokeyDivider(double hz) {
  return static_cast<uint8_t>(
      std::clamp(std::lround(kPokeyHz / 28.0 / (2.0 * hz) - 1.0), 0l, 255l));
}
double PokeyHz(uint8_t divider) { return kPokeyHz / 28.0 / (2.0 * (divider + 1)); }

void PokeyTone(ChipScript& s, int channel, uint8_t divider) {
  const auto frequency = static_cast<uint8_t>(2 * channel);
  s.Write(frequency, divider).Write(frequency + 1, 0xAF);  // a pure tone at full volume
}

Bytes Sap(const std::vector<ChipScript>& songs, const ConsoleTags& tags, const std::string& song) {
  // The 64 kHz clocks, and serial set-up left (SKCTL = 3), as the system leaves POKEY.
  const Code c = Player6502(songs, kSapLoad, 0xD200,
                            {0xA9, 0x00, 0x8D, 0x08, 0xD2, 0xA9, 0x03, 0x8D, 0x0F, 0xD2});
  const Bytes code = c.Finish();
  char header[512];
  std::snprintf(header, sizeof header,
                "SAP\r\nAUTHOR \"%s\"\r\nNAME \"%s\"\r\nDATE \"%s\"\r\nSONGS %zu\r\nTYPE B\r\n"
                "INIT %04X\r\nPLAYER %04X\r\n",
                tags.author.c_str(), song.c_str(), tags.copyright.c_str(), songs.size(),
                unsigned{c.at("init")}, unsigned{c.at("play")});
  Bytes out;
  AppendText(out, header);
  Append(out, {0xFF, 0xFF});
  Le16(out, kSapLoad);
  Le16(out, static_cast<uint16_t>(kSapLoad + code.size() - 1));
  Append(out, code);
  return out;
}

uint16_t PcEnginePeriod(double hz) {
  return static_cast<uint16_t>(std::clamp(std::lround(kPcEngineHz / (32.0 * hz)), 1l, 4095l));
}
double PcEngineHz(uint16_t period) { return kPcEngineHz / (32.0 * period); }

void PcEngineTone(ChipScript& s, int channel, uint16_t period) {
  s.Write(0, static_cast<uint8_t>(channel)).Write(4, 0x00);  // the channel, off, to write its wave
  for (int i = 0; i < 32; ++i) s.Write(6, i < 16 ? 31 : 0);  // a square of 32 five-bit samples
  s.Write(5, 0xFF).Write(2, static_cast<uint8_t>(period)).Write(3, uint8_t(period >> 8 & 15));
  s.Write(4, 0x9F);  // on, at full volume
}

Bytes Hes(const std::vector<ChipScript>& songs) {
  const Code c = PcEnginePlayer(songs);
  Bytes bank = c.Finish();
  assert(bank.size() <= kHesBank - 10);
  bank.resize(kHesBank, 0);
  for (size_t v = kHesBank - 10; v < kHesBank; v += 2) {
    bank[v] = static_cast<uint8_t>(c.at("irq"));  // every vector: the handler
    bank[v + 1] = static_cast<uint8_t>(c.at("irq") >> 8);
  }
  Bytes out;
  AppendText(out, "HESM");
  Append(out, {0, 0});  // version, the first song
  Le16(out, c.at("init"));
  Append(out, {0xFF, 0xF8, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00});  // MPR 0 to 7
  AppendText(out, "DATA");
  Le32(out, static_cast<uint32_t>(bank.size()));
  Le32(out, 0);  // the first bank
  Le32(out, 0);
  Append(out, bank);
  return out;
}

namespace {

// The AY file's words are big-endian and its pointers relative to where they are stored.
void Be16(Bytes& out, uint16_t v) { Append(out, {uint8_t(v >> 8), uint8_t(v)}); }
void PointTo(Bytes& out, size_t at, size_t target) {
  const auto offset = static_cast<uint16_t>(static_cast<int>(target) - static_cast<int>(at));
  out[at] = static_cast<uint8_t>(offset >> 8);
  out[at + 1] = static_cast<uint8_t>(offset);
}

}  // namespace

uint16_t SpectrumPsgPeriod(double hz) {
  return static_cast<uint16_t>(std::clamp(std::lround(kSpectrumPsgHz / (16.0 * hz)), 1l, 4095l));
}
double SpectrumPsgHz(uint16_t period) { return kSpectrumPsgHz / (16.0 * period); }

Bytes Ay(const std::vector<ChipScript>& songs, const std::string& author) {
  const Code c = SpectrumPlayer(songs);
  const Bytes code = c.Finish();
  Bytes out;
  AppendText(out, "ZXAYEMUL");
  Append(out, {0, 3});  // file version; the player: full Z80 emulation
  Be16(out, 0);         // no player of its own
  const size_t author_at = out.size(), misc_at = author_at + 2;
  Be16(out, 0);
  Be16(out, 0);
  Append(out, {uint8_t(songs.size() - 1), 0});  // the last song's number, the first song
  const size_t structure_at = out.size();
  Be16(out, 0);
  PointTo(out, structure_at, out.size());
  // Each song: its name and its data.
  const size_t names_at = out.size();
  for (size_t i = 0; i < songs.size(); ++i) Append(out, {0, 0, 0, 0});
  std::vector<size_t> data_at;
  for (size_t i = 0; i < songs.size(); ++i) {
    PointTo(out, names_at + 4 * i + 2, out.size());
    data_at.push_back(out.size());
    // The channels in order, no length of its own (the setting's), the registers' first
    // values (the high ones, a among them, the song's number: init's argument as elsewhere),
    // then the pointers to the points and the blocks, filled in below.
    Append(out, {0, 1, 2, 3, 0, 0, 0, 0, uint8_t(i), 0, 0, 0, 0, 0});
  }
  const size_t points_at = out.size();
  Be16(out, kAyStack);
  Be16(out, c.at("init"));
  Be16(out, c.at("play"));
  const size_t blocks_at = out.size();
  Be16(out, kAyLoad);
  Be16(out, static_cast<uint16_t>(code.size()));
  const size_t block_offset_at = out.size();
  Be16(out, 0);
  Be16(out, 0);  // the blocks' end
  for (const size_t d : data_at) {
    PointTo(out, d + 10, points_at);
    PointTo(out, d + 12, blocks_at);
  }
  PointTo(out, author_at, out.size());
  Append(out, Strings({author}));
  PointTo(out, misc_at, out.size());
  Append(out, Strings({"KAVO"}));
  for (size_t i = 0; i < songs.size(); ++i) {
    PointTo(out, names_at + 4 * i, out.size());
    Append(out, Strings({"Song " + std::to_string(i + 1)}));
  }
  if (out.size() % 2) out.push_back(0);
  PointTo(out, block_offset_at, out.size());
  Append(out, code);
  return out;
}

}  // namespace kavo::demo
