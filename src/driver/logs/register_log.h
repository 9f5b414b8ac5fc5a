// A register log as the VGM and S98 readers leave it: the chips the file names, and for each the
// register writes stamped with the file's own tick (VGM: a 44,100 Hz sample; S98: one sync of
// its timer), the loop point, the length and the memory images (ADPCM data) the chips take.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::logs {

enum class ChipKind : uint8_t {
  kSn76489,
  kYm2413,
  kYm2612,
  kYm2151,
  kSegaPcm,
  kRf5c68,
  kYm2203,
  kYm2608,
  kYm2610,
  kYm3812,
  kYm3526,
  kY8950,
  kYmf262,
  kYmf278b,
  kYmf271,
  kYmz280b,
  kRf5c164,
  kPwm,
  kAy8910,  // AY-3-8910 and YM2149
  kGameBoy,
  kNesApu,
  kMultiPcm,
  kUpd7759,
  kOkim6258,
  kOkim6295,
  kK051649,
  kK054539,
  kHuc6280,
  kC140,
  kK053260,
  kPokey,
  kQsound,
  kScsp,
  kWonderSwan,
  kVsu,
  kSaa1099,
  kEs5503,
  kEs5505,
  kX1010,
  kC352,
  kGa20,
};

// Who renders a kind of chip in KAVO.
enum class Renderer : uint8_t {
  kNone,     // nothing: a file naming it cannot be played
  kOwnCore,  // a chip core of the machine (src/machine/sound)
  kLibgme,   // the YM2612 and SN76489 (libgme 0.6.3 has no YM2413)
  kAdplug,
};

std::string_view ChipName(ChipKind kind);
Renderer RendererOf(ChipKind kind);

struct LogChip {
  ChipKind kind = ChipKind::kYm2608;
  uint32_t clock_hz = 0;
  int index = 0;  // 0, or 1 for the second of a dual-chip pair (or the S98 device's number)
  int pan = 0;    // S98 v3's device pan field as stored; 0 elsewhere
  // The AY-3-8910 family's member, as VGM's AY type byte numbers them (kAy8910Type, kYm2149Type,
  // ...; S98's PSG device is a YM2149, its type 15 an AY-3-8910); 0 for other chips.
  uint8_t variant = 0;
  uint8_t flags = 0;  // VGM's AY flags (0x79) for the AY-3-8910 family; 0 elsewhere
};

inline constexpr uint8_t kAy8910Type = 0x00, kYm2149Type = 0x10;

struct LogWrite {
  uint32_t tick = 0;
  uint8_t chip = 0;  // index into RegisterLog::chips
  uint8_t port = 0;  // the chip's A1 line (OPNA's second bank; SN76489: 1 for Game Gear stereo)
  uint8_t reg = 0;
  uint8_t value = 0;
  friend bool operator==(const LogWrite&, const LogWrite&) = default;
};

// A memory image for a chip (VGM data block 0x81: YM2608 ADPCM-B data), due before the write of
// index `before`.
struct LogBlob {
  size_t before = 0;
  uint8_t chip = 0;
  uint8_t type = 0;  // the VGM data block type
  uint32_t memory_size = 0;
  uint32_t start_address = 0;
  std::vector<uint8_t> data;
};

// The texts of a GD3 tag or an S98 tag, as stored: GD3's UTF-16 given as UTF-8; S98's UTF-8 or
// Shift-JIS bytes unchanged (the driver's title conversion tells them apart).
struct LogTags {
  std::string title, title_jp;
  std::string game, game_jp;
  std::string system, system_jp;
  std::string author, author_jp;
  std::string date, ripper, notes;
  // The English text, else the Japanese one.
  static const std::string& Either(const std::string& en, const std::string& jp) {
    return en.empty() ? jp : en;
  }
};

enum class LogFormat : uint8_t { kVgm, kS98 };

struct RegisterLog {
  LogFormat format = LogFormat::kVgm;
  // ticks_per ticks last per_seconds seconds: VGM 44,100 in 1; S98 its timer's denominator in
  // its numerator (1000 in 10 by default: a sync of 10 ms).
  uint32_t ticks_per = 44100;
  uint32_t per_seconds = 1;
  std::vector<LogChip> chips;
  std::vector<LogWrite> writes;  // in tick order
  std::vector<LogBlob> blobs;    // in order of `before`
  uint64_t total_ticks = 0;
  // The loop point: the tick and the first write at or after it; nullopt for a log played once.
  std::optional<uint64_t> loop_tick;
  size_t loop_write = 0;
  // VGM's loop modifier and loop base: a setting of n loops before the fade plays
  // n * loop_modifier / 16 - loop_base passes (at least one).
  int loop_modifier = 16;
  int loop_base = 0;
  // VGM's volume modifier as a gain, 2 ^ (modifier / 32): 0.25 to 64.
  float gain = 1.0f;
  LogTags tags;

  // The 48 kHz output frame of a tick.
  uint64_t FrameOf(uint64_t tick) const;
};

// Why a file could not be read as a register log.
enum class LogProblem : uint8_t {
  kNone,
  kNotALog,        // no "Vgm " / "S98" magic (nor a gzip stream holding one)
  kBadGzip,        // a VGZ whose stream is damaged or too large once inflated
  kBadHeader,      // a version or field the reader cannot use
  kOffsetOutside,  // a header offset points outside the file
  kBadLoop,        // the loop offset points back into the header or between two commands
  kOverlongBlock,  // a data block longer than what is left of the file, or than the limit
  kBadCommand,     // a command byte the format does not define
  kNoChip,         // the header names no chip
  kTooLong,        // more ticks or writes than a log may hold (kMaxTicks, kMaxWrites)
};

// The terminal's text for it ("a damaged log: an offset outside the file").
std::string_view LogProblemText(LogProblem problem);

struct LogRead {
  std::optional<RegisterLog> log;
  LogProblem problem = LogProblem::kNone;
};

// The largest a VGZ may inflate to, and the most a log's data blocks may hold in all.
inline constexpr size_t kMaxInflatedBytes = 32u << 20;
inline constexpr size_t kMaxBlobBytes = 16u << 20;
// The longest log (27 hours of VGM samples) and the most writes one holds (8 bytes each).
inline constexpr uint64_t kMaxTicks = UINT32_MAX;
inline constexpr size_t kMaxWrites = 8u << 20;

// The chips a file names (in its header), without reading its commands; empty when the file is
// not a log. Each appears once per chip (a dual pair twice).
std::vector<LogChip> NamedChips(std::span<const uint8_t> file);
// The first chip of those that KAVO cannot play, or nullopt when it can play them all.
std::optional<ChipKind> UnplayableChip(std::span<const LogChip> chips);
// "VGM needs the YM2151, which KAVO cannot play".
std::string NeedsChipMessage(LogFormat format, ChipKind kind);
// The same for the first chip KAVO cannot play; empty when it can play every one.
std::string UnplayableMessage(LogFormat format, std::span<const LogChip> chips);

}  // namespace kavo::logs
