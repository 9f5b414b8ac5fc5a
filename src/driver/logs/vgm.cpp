// VGM: a 44,100 Hz stream of chip commands after a header of chip clocks. Fields by version
// (BCD): the SN76489 and YM2413 clocks, the GD3, loop and length fields from 1.00; the YM2612
// and YM2151 clocks from 1.10 (before, the YM2413 field clocked them too); the data offset from
// 1.50 (before, the commands begin at 0x40); the clocks of 0x38 to 0x77 from 1.51, of 0x80 to
// 0xB7 from 1.61 and of 0xB8 on from 1.71. A header field at or past the data offset reads as 0.
#include "driver/logs/le_bytes.h"
#include "driver/logs/readers.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kavo::logs {
namespace {

constexpr size_t kEofField = 0x04, kVersionField = 0x08, kGd3Field = 0x14, kLoopField = 0x1C;
constexpr size_t kDataField = 0x34, kOldDataStart = 0x40, kAyTypeField = 0x78;
// The bytes of 0x7C-0x7F: the volume modifier (read from 1.50), a reserved byte, the loop base
// (from 1.60) and the loop modifier (from 1.51).
constexpr size_t kModifiersField = 0x7C;
constexpr uint32_t kDualChip = 1u << 30;
constexpr uint32_t kClockMask = 0x3FFFFFFF;      // bit 31 selects a variant (YM2610B, T6W28, ...)
constexpr uint32_t kSecondChipBlock = 1u << 31;  // in a data block's size: the second chip's
constexpr uint8_t kYm2608DeltaTBlock = 0x81;

struct ClockField {
  ChipKind kind;
  uint16_t offset;
  uint16_t version;  // the first version that has the field
};

constexpr ClockField kClockFields[] = {
    {ChipKind::kSn76489, 0x0C, 0x100},  {ChipKind::kYm2413, 0x10, 0x100},
    {ChipKind::kYm2612, 0x2C, 0x110},   {ChipKind::kYm2151, 0x30, 0x110},
    {ChipKind::kSegaPcm, 0x38, 0x151},  {ChipKind::kRf5c68, 0x40, 0x151},
    {ChipKind::kYm2203, 0x44, 0x151},   {ChipKind::kYm2608, 0x48, 0x151},
    {ChipKind::kYm2610, 0x4C, 0x151},   {ChipKind::kYm3812, 0x50, 0x151},
    {ChipKind::kYm3526, 0x54, 0x151},   {ChipKind::kY8950, 0x58, 0x151},
    {ChipKind::kYmf262, 0x5C, 0x151},   {ChipKind::kYmf278b, 0x60, 0x151},
    {ChipKind::kYmf271, 0x64, 0x151},   {ChipKind::kYmz280b, 0x68, 0x151},
    {ChipKind::kRf5c164, 0x6C, 0x151},  {ChipKind::kPwm, 0x70, 0x151},
    {ChipKind::kAy8910, 0x74, 0x151},   {ChipKind::kGameBoy, 0x80, 0x161},
    {ChipKind::kNesApu, 0x84, 0x161},   {ChipKind::kMultiPcm, 0x88, 0x161},
    {ChipKind::kUpd7759, 0x8C, 0x161},  {ChipKind::kOkim6258, 0x90, 0x161},
    {ChipKind::kOkim6295, 0x98, 0x161}, {ChipKind::kK051649, 0x9C, 0x161},
    {ChipKind::kK054539, 0xA0, 0x161},  {ChipKind::kHuc6280, 0xA4, 0x161},
    {ChipKind::kC140, 0xA8, 0x161},     {ChipKind::kK053260, 0xAC, 0x161},
    {ChipKind::kPokey, 0xB0, 0x161},    {ChipKind::kQsound, 0xB4, 0x161},
    {ChipKind::kScsp, 0xB8, 0x171},     {ChipKind::kWonderSwan, 0xC0, 0x171},
    {ChipKind::kVsu, 0xC4, 0x171},      {ChipKind::kSaa1099, 0xC8, 0x171},
    {ChipKind::kEs5503, 0xCC, 0x171},   {ChipKind::kEs5505, 0xD0, 0x171},
    {ChipKind::kX1010, 0xD8, 0x171},    {ChipKind::kC352, 0xDC, 0x171},
    {ChipKind::kGa20, 0xE0, 0x171},
};

// What the header says, checked against the file.
struct Header {
  uint32_t version = 0;
  size_t data_start = 0;
  size_t data_end = 0;
  size_t loop_at = 0;  // 0: no loop
  size_t gd3_at = 0;   // 0: no tag
  std::vector<LogChip> chips;
  int loop_modifier = 16, loop_base = 0;
  float gain = 1.0f;
};

// The volume modifier's gain: 2 ^ (m / 32) for m of 0 to 192 (00h-C0h) and -63 to -1 (C1h-FFh),
// -63 taken as -64 so that the gain reaches 0.25.
float VolumeGain(uint8_t modifier) {
  int m = modifier <= 0xC0 ? modifier : modifier - 0x100;
  if (m == -63) m = -64;
  return static_cast<float>(std::exp2(m / 32.0));
}

LogProblem ReadHeader(std::span<const uint8_t> b, Header& h) {
  if (!IsVgm(b)) return LogProblem::kNotALog;
  if (b.size() < kOldDataStart) return LogProblem::kBadHeader;
  h.version = U32(b, kVersionField);
  if (h.version < 0x100) return LogProblem::kBadHeader;
  h.data_start = kOldDataStart;
  if (h.version >= 0x150 && U32(b, kDataField) != 0) {
    h.data_start = kDataField + uint64_t{U32(b, kDataField)};
    if (h.data_start < kDataField + 4) return LogProblem::kBadHeader;
  }
  if (h.data_start > b.size()) return LogProblem::kOffsetOutside;
  // A length past the end is taken as the end: the commands end with 0x66 in any case.
  const uint64_t eof = kEofField + uint64_t{U32(b, kEofField)};
  h.data_end = eof > h.data_start && eof < b.size() ? eof : b.size();
  const auto field = [&](size_t at) -> uint32_t { return at + 4 <= h.data_start ? U32(b, at) : 0; };
  if (const uint32_t loop = field(kLoopField)) {
    const uint64_t at = kLoopField + uint64_t{loop};
    if (at < h.data_start) return LogProblem::kBadLoop;
    if (at >= h.data_end) return LogProblem::kOffsetOutside;
    h.loop_at = at;
  }
  if (const uint32_t gd3 = field(kGd3Field)) {
    const uint64_t at = kGd3Field + uint64_t{gd3};
    if (at < kGd3Field + 4 || at + 12 > b.size()) return LogProblem::kOffsetOutside;
    h.gd3_at = at;
  }
  const uint32_t modifiers = field(kModifiersField);
  if (h.version >= 0x150) h.gain = VolumeGain(static_cast<uint8_t>(modifiers));
  if (h.version >= 0x160) h.loop_base = static_cast<int8_t>(modifiers >> 16);
  // 0 means 10h, no change.
  if (h.version >= 0x151 && (modifiers >> 24) != 0)
    h.loop_modifier = static_cast<int>(modifiers >> 24);
  for (const ClockField& f : kClockFields) {
    if (h.version < f.version) continue;
    const uint32_t clock = field(f.offset);
    if ((clock & kClockMask) == 0) continue;
    const int count = clock & kDualChip ? 2 : 1;
    const bool ay = f.kind == ChipKind::kAy8910;
    // The AY type and flags bytes share the 32-bit field at 0x78.
    const uint32_t ay_field = ay ? field(kAyTypeField) : 0;
    const auto variant = static_cast<uint8_t>(ay_field);
    const auto flags = static_cast<uint8_t>(ay_field >> 8);
    for (int i = 0; i < count; ++i) {
      h.chips.push_back({f.kind, clock & kClockMask, i, 0, variant, flags});
    }
  }
  return LogProblem::kNone;
}

// A NUL-terminated UTF-16LE string from at (moved past it), as UTF-8.
std::string Utf16String(std::span<const uint8_t> b, size_t& at, size_t end) {
  std::string out;
  const auto put = [&out](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  while (at + 2 <= end) {
    uint32_t c = b[at] | uint32_t{b[at + 1]} << 8;
    at += 2;
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && at + 2 <= end) {
      const uint32_t low = b[at] | uint32_t{b[at + 1]} << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        at += 2;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = '?';  // an unpaired surrogate
    put(c);
  }
  return out;
}

// GD3: "Gd3 ", version, length, then eleven strings: title, game and system (English, Japanese
// each), the author (the same), the date, the ripper and the notes. A block without the magic is
// no tag.
LogTags ReadGd3(std::span<const uint8_t> b, size_t at) {
  LogTags t;
  if (at == 0 || !std::equal(b.begin() + at, b.begin() + at + 4, "Gd3 ")) return t;
  const size_t end = at + 12 + std::min<uint64_t>(U32(b, at + 8), b.size() - at - 12);
  at += 12;
  for (std::string* s : {&t.title, &t.title_jp, &t.game, &t.game_jp, &t.system, &t.system_jp,
                         &t.author, &t.author_jp, &t.date, &t.ripper, &t.notes}) {
    *s = Utf16String(b, at, end);
  }
  return t;
}

// How many bytes a command takes (0x67's data blocks apart); 0 for one the format does not
// define.
size_t CommandLength(uint8_t c) {
  if (c >= 0x30 && c <= 0x3F) return 2;
  if (c >= 0x40 && c <= 0x4E) return 3;
  if (c == 0x4F || c == 0x50) return 2;
  if (c >= 0x51 && c <= 0x5F) return 3;
  if (c == 0x61) return 3;
  if (c == 0x62 || c == 0x63 || c == 0x66) return 1;
  if (c == 0x68) return 12;
  if (c >= 0x70 && c <= 0x8F) return 1;
  static constexpr std::array<uint8_t, 6> kStreamCommands = {5, 5, 6, 11, 2, 5};  // 0x90-0x95
  if (c >= 0x90 && c <= 0x95) return kStreamCommands[c - 0x90];
  if (c >= 0xA0 && c <= 0xBF) return 3;
  if (c >= 0xC0 && c <= 0xDF) return 4;
  if (c >= 0xE0) return 5;
  return 0;
}

// The chip and port a register write command addresses.
struct Target {
  ChipKind kind;
  uint8_t port;
};

std::optional<Target> WriteTarget(uint8_t c) {
  switch (c) {
    case 0x4F:
      return Target{ChipKind::kSn76489, 1};  // Game Gear stereo
    case 0x50:
      return Target{ChipKind::kSn76489, 0};
    case 0x51:
      return Target{ChipKind::kYm2413, 0};
    case 0x52:
      return Target{ChipKind::kYm2612, 0};
    case 0x53:
      return Target{ChipKind::kYm2612, 1};
    case 0x54:
      return Target{ChipKind::kYm2151, 0};
    case 0x55:
      return Target{ChipKind::kYm2203, 0};
    case 0x56:
      return Target{ChipKind::kYm2608, 0};
    case 0x57:
      return Target{ChipKind::kYm2608, 1};
    case 0x58:
      return Target{ChipKind::kYm2610, 0};
    case 0x59:
      return Target{ChipKind::kYm2610, 1};
    case 0x5A:
      return Target{ChipKind::kYm3812, 0};
    case 0x5B:
      return Target{ChipKind::kYm3526, 0};
    case 0x5C:
      return Target{ChipKind::kY8950, 0};
    case 0x5D:
      return Target{ChipKind::kYmz280b, 0};
    case 0x5E:
      return Target{ChipKind::kYmf262, 0};
    case 0x5F:
      return Target{ChipKind::kYmf262, 1};
    case 0xA0:
      return Target{ChipKind::kAy8910, 0};
    default:
      return std::nullopt;
  }
}

class CommandReader {
 public:
  CommandReader(std::span<const uint8_t> b, Header& h, RegisterLog& log)
      : b_(b), h_(h), log_(log) {}

  LogProblem Run() {
    size_t at = h_.data_start;
    bool looped = h_.loop_at == 0;
    size_t blob_bytes = 0;
    while (at < h_.data_end) {
      if (at == h_.loop_at) {
        log_.loop_tick = tick_;
        log_.loop_write = log_.writes.size();
        looped = true;
      }
      const uint8_t c = b_[at];
      if (c == 0x66) break;
      if (c == 0x67) {
        if (at + 7 > h_.data_end) break;
        const uint8_t type = b_[at + 2];
        const uint32_t raw = U32(b_, at + 3);
        const uint32_t size = raw & ~kSecondChipBlock;
        if (b_[at + 1] != 0x66) return LogProblem::kBadCommand;
        if (size > h_.data_end - at - 7) return LogProblem::kOverlongBlock;
        if (type == kYm2608DeltaTBlock) {
          blob_bytes += size;
          if (size < 8 || blob_bytes > kMaxBlobBytes) return LogProblem::kOverlongBlock;
          AddBlob(type, raw & kSecondChipBlock ? 1 : 0, b_.subspan(at + 7, size));
        }
        at += 7 + size;
        continue;
      }
      const size_t length = CommandLength(c);
      if (length == 0) return LogProblem::kBadCommand;
      if (at + length > h_.data_end) break;  // a cut last command: the log ends before it
      Command(c, at);
      if (tick_ > kMaxTicks || log_.writes.size() > kMaxWrites) return LogProblem::kTooLong;
      at += length;
    }
    if (!looped) return LogProblem::kBadLoop;
    log_.total_ticks = tick_;
    // A loop of no length would play nothing for ever: the log plays once.
    if (log_.loop_tick && *log_.loop_tick >= tick_) log_.loop_tick.reset();
    return LogProblem::kNone;
  }

 private:
  void Command(uint8_t c, size_t at) {
    if (c == 0x61) {
      tick_ += b_[at + 1] | uint32_t{b_[at + 2]} << 8;
    } else if (c == 0x62) {
      tick_ += 735;
    } else if (c == 0x63) {
      tick_ += 882;
    } else if (c >= 0x70 && c <= 0x7F) {
      tick_ += (c & 0x0F) + 1;
    } else if (c >= 0x80 && c <= 0x8F) {
      tick_ += c & 0x0F;  // the YM2612 DAC byte itself is libgme's to play
    } else if (c == 0x30 || c == 0x3F) {
      Write(ChipKind::kSn76489, 1, c == 0x3F ? 1 : 0, 0, b_[at + 1]);
    } else if (c == 0x4F || c == 0x50) {
      Write(ChipKind::kSn76489, 0, WriteTarget(c)->port, 0, b_[at + 1]);
    } else if (c == 0xA0) {
      Write(ChipKind::kAy8910, b_[at + 1] >> 7, 0, b_[at + 1] & 0x7F, b_[at + 2]);
    } else if (c >= 0x51 && c <= 0x5F) {
      const Target t = *WriteTarget(c);
      Write(t.kind, 0, t.port, b_[at + 1], b_[at + 2]);
    } else if (c >= 0xA1 && c <= 0xAF) {
      const Target t = *WriteTarget(static_cast<uint8_t>(c - 0x50));
      Write(t.kind, 1, t.port, b_[at + 1], b_[at + 2]);
    }
  }

  void Write(ChipKind kind, int index, uint8_t port, uint8_t reg, uint8_t value) {
    const int chip = ChipOf(kind, index);
    if (chip < 0) return;  // a chip the header does not name
    log_.writes.push_back(
        {static_cast<uint32_t>(tick_), static_cast<uint8_t>(chip), port, reg, value});
  }

  int ChipOf(ChipKind kind, int index) {
    for (size_t i = 0; i < log_.chips.size(); ++i) {
      if (log_.chips[i].kind == kind && log_.chips[i].index == index) return static_cast<int>(i);
    }
    // Before 1.10 the YM2413's clock field clocks a YM2612 or YM2151 written to.
    if (h_.version < 0x110 && (kind == ChipKind::kYm2612 || kind == ChipKind::kYm2151)) {
      for (const LogChip& c : log_.chips) {
        if (c.kind == ChipKind::kYm2413 && c.index == index) {
          log_.chips.push_back({kind, c.clock_hz, index, 0});
          return static_cast<int>(log_.chips.size() - 1);
        }
      }
    }
    return -1;
  }

  // A ROM/RAM image block: the memory's size, the start address, the bytes.
  void AddBlob(uint8_t type, int index, std::span<const uint8_t> block) {
    const int chip = ChipOf(ChipKind::kYm2608, index);
    if (chip < 0) return;
    LogBlob blob;
    blob.before = log_.writes.size();
    blob.chip = static_cast<uint8_t>(chip);
    blob.type = type;
    blob.memory_size = U32(block, 0);
    blob.start_address = U32(block, 4);
    blob.data.assign(block.begin() + 8, block.end());
    log_.blobs.push_back(std::move(blob));
  }

  std::span<const uint8_t> b_;
  Header& h_;
  RegisterLog& log_;
  uint64_t tick_ = 0;
};

LogRead ReadPlainVgm(std::span<const uint8_t> b) {
  Header h;
  if (const LogProblem p = ReadHeader(b, h); p != LogProblem::kNone) return {std::nullopt, p};
  if (h.chips.empty()) return {std::nullopt, LogProblem::kNoChip};
  RegisterLog log;
  log.format = LogFormat::kVgm;
  log.chips = h.chips;
  log.loop_modifier = h.loop_modifier;
  log.loop_base = h.loop_base;
  log.gain = h.gain;
  if (const LogProblem p = CommandReader(b, h, log).Run(); p != LogProblem::kNone) {
    return {std::nullopt, p};
  }
  log.tags = ReadGd3(b, h.gd3_at);
  return {std::move(log), LogProblem::kNone};
}

}  // namespace

bool IsVgm(std::span<const uint8_t> b) {
  return b.size() >= 4 && std::equal(b.begin(), b.begin() + 4, "Vgm ");
}

bool IsGzip(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B; }

bool IsVgz(std::span<const uint8_t> b) {
  if (!IsGzip(b)) return false;
  const auto head = Inflate(b, 4, true);
  return head && IsVgm(*head);
}

std::optional<std::vector<uint8_t>> Inflate(std::span<const uint8_t> gzip, size_t limit,
                                            bool partial) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;  // 16: a gzip wrapper
  std::vector<uint8_t> out;
  std::array<uint8_t, 16384> chunk;
  z.next_in = const_cast<Bytef*>(gzip.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(gzip.size(), UINT32_MAX));
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = chunk.size();
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const size_t got = chunk.size() - z.avail_out;
    if (out.size() + got > limit) {
      if (partial) out.insert(out.end(), chunk.begin(), chunk.begin() + (limit - out.size()));
      status = partial ? Z_STREAM_END : Z_MEM_ERROR;
      break;
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    if (got == 0 && z.avail_in == 0 && status == Z_OK) status = Z_BUF_ERROR;  // cut short
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

LogRead ReadVgm(std::span<const uint8_t> file) {
  if (!IsGzip(file)) return ReadPlainVgm(file);
  const auto inflated = Inflate(file, kMaxInflatedBytes);
  if (!inflated) return {std::nullopt, LogProblem::kBadGzip};
  return ReadPlainVgm(*inflated);
}

std::vector<LogChip> VgmChips(std::span<const uint8_t> vgm) {
  Header h;
  if (ReadHeader(vgm, h) != LogProblem::kNone) return {};
  return h.chips;
}

std::optional<LogTags> VgmTags(std::span<const uint8_t> vgm) {
  Header h;
  if (ReadHeader(vgm, h) != LogProblem::kNone) return std::nullopt;
  return ReadGd3(vgm, h.gd3_at);
}

}  // namespace kavo::logs
