#include "driver/logs/chip_registry.h"

#include "driver/logs/gme_chips.h"
#include "driver/logs/opl_chips.h"
#include "machine/sound/opn.h"
#include "machine/sound/ssg.h"

namespace kavo::logs {
namespace {

struct ChipMaker {
  ChipKind kind;
  ChipFactory make;  // null until the core is written
};

// VGM's AY flags: the YM2149's pin 26 is low, which halves its clock.
constexpr uint8_t kYmClockHalved = 0x10;

std::unique_ptr<sound::Chip> MakeSsgChip(const LogChip& c) {
  // VGM's AY types from 0x10 are Yamaha's (YM2149, YM3439, YMZ284, YMZ294): 32-step envelopes.
  if (c.variant < kYm2149Type) {
    return std::make_unique<sound::Ssg>(c.clock_hz, sound::SsgVariant::kAy38910);
  }
  const double hz = c.flags & kYmClockHalved ? c.clock_hz / 2.0 : c.clock_hz;
  return std::make_unique<sound::Ssg>(hz, sound::SsgVariant::kYm2149);
}

std::unique_ptr<sound::Chip> MakeOplChip(const LogChip& c) { return std::make_unique<OplChip>(c); }

// One line a chip: a core is plugged in by giving its factory.
constexpr ChipMaker kChipMakers[] = {
    {ChipKind::kYm2608,
     [](const LogChip& c) -> std::unique_ptr<sound::Chip> {
       return std::make_unique<sound::Ym2608>(c.clock_hz, sound::MakeSsg);
     }},
    {ChipKind::kYm2203,
     [](const LogChip& c) -> std::unique_ptr<sound::Chip> {
       return std::make_unique<sound::Ym2203>(c.clock_hz, sound::MakeSsg);
     }},
    {ChipKind::kAy8910, MakeSsgChip},
    {ChipKind::kYm2612,
     [](const LogChip& c) -> std::unique_ptr<sound::Chip> {
       return std::make_unique<Ym2612Chip>(c);
     }},
    {ChipKind::kSn76489,
     [](const LogChip& c) -> std::unique_ptr<sound::Chip> {
       return std::make_unique<Sn76489Chip>(c);
     }},
    {ChipKind::kYm3812, MakeOplChip},
    {ChipKind::kYm3526, MakeOplChip},
    {ChipKind::kY8950, MakeOplChip},
    {ChipKind::kYmf262, MakeOplChip},
};

ChipFactory FactoryOf(ChipKind kind) {
  for (const ChipMaker& m : kChipMakers) {
    if (m.kind == kind) return m.make;
  }
  return nullptr;
}

// YM2608 ADPCM-B registers (port 1).
constexpr uint8_t kAdpcmControl1 = 0x00, kAdpcmControl2 = 0x01, kAdpcmStart = 0x02,
                  kAdpcmStop = 0x04, kAdpcmData = 0x08, kAdpcmLimit = 0x0C, kFlagControl = 0x10;
constexpr uint8_t kRecord = 0x40, kMemoryData = 0x20, kReset = 0x01;
constexpr uint8_t kRam8Bit = 0x02;     // control 2: the x8-bit RAM
constexpr uint8_t kFlagReset = 0x80;   // flag control: clears the status flags
constexpr unsigned kAddressShift = 5;  // start, stop, limit: 32-byte units (x8 RAM)

void WriteWord(sound::Chip& chip, uint8_t reg, uint32_t value) {
  chip.Write(1, reg, static_cast<uint8_t>(value));
  chip.Write(1, static_cast<uint8_t>(reg + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace

std::unique_ptr<sound::Chip> MakeRegisteredChip(const LogChip& chip) {
  const ChipFactory make = FactoryOf(chip.kind);
  return make ? make(chip) : nullptr;
}

bool HasRegisteredChip(ChipKind kind) { return FactoryOf(kind) != nullptr; }

void WireDevicePan(sound::Chip& chip, const LogChip& c) {
  if (c.pan == 0) return;
  const auto wire = [&](int channel, int bit) {
    chip.SetSides(channel, !(c.pan >> bit & 1), !(c.pan >> (bit + 1) & 1));
  };
  constexpr int kSsgChannels = 3, kOpnFmChannels = 3, kOpnFmBit = 6;
  switch (c.kind) {
    case ChipKind::kAy8910:
      for (int ch = 0; ch < kSsgChannels; ++ch) wire(ch, 2 * ch);
      break;
    case ChipKind::kYm2203:
      for (int ch = 0; ch < kOpnFmChannels; ++ch) wire(ch, kOpnFmBit);
      for (int ch = 0; ch < kSsgChannels; ++ch) wire(kOpnFmChannels + ch, 2 * ch);
      break;
    case ChipKind::kSn76489:
    case ChipKind::kYm2413:
    case ChipKind::kYm3526:
    case ChipKind::kYm3812:
      for (int ch = 0; ch < chip.channel_count(); ++ch) wire(ch, 0);
      break;
    default:
      break;
  }
}

void SetSongLooping(sound::Chip& chip, bool looping, std::optional<uint64_t> at) {
  if (auto* gme = dynamic_cast<GmeChip*>(&chip)) gme->SetLooping(looping, at);
}

bool GiveSong(sound::Chip& chip, const RegisterLog& log, int index, std::span<const uint8_t> vgm) {
  auto* gme = dynamic_cast<GmeChip*>(&chip);
  return !gme || gme->GiveSong(log, index, vgm);
}

void LoadMemoryImage(sound::Chip& chip, ChipKind kind, const LogBlob& blob) {
  if (kind != ChipKind::kYm2608 || blob.data.empty()) return;
  if (auto* opna = dynamic_cast<sound::Ym2608*>(&chip)) {
    opna->WriteAdpcmMemory(blob.start_address, blob.data);
    return;
  }
  const uint32_t start = blob.start_address >> kAddressShift;
  const uint32_t stop = (blob.start_address + blob.data.size() - 1) >> kAddressShift;
  // The addresses go first: a chip may take the start address as the memory write begins.
  chip.Write(1, kAdpcmControl1, kReset);
  chip.Write(1, kAdpcmControl2, kRam8Bit);
  WriteWord(chip, kAdpcmStart, start);
  WriteWord(chip, kAdpcmStop, stop);
  WriteWord(chip, kAdpcmLimit, 0xFFFF);
  chip.Write(1, kAdpcmControl1, kRecord | kMemoryData);
  for (const uint8_t byte : blob.data) chip.Write(1, kAdpcmData, byte);
  chip.Write(1, kAdpcmControl1, 0);
  chip.Write(1, kFlagControl, kFlagReset);
}

}  // namespace kavo::logs
