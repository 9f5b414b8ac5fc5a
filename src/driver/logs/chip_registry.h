// The chips the log family can make, one line per kind of chip: the chip cores of the machine
// (src/machine/sound) are plugged in here as they come, each by its factory.
#pragma once

#include "driver/logs/register_log.h"
#include "machine/sound/chip.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace kavo::logs {

using ChipFactory = std::unique_ptr<sound::Chip> (*)(const LogChip& chip);

// A chip of the machine for a chip of a log, at its clock; null where KAVO has no core for it.
std::unique_ptr<sound::Chip> MakeRegisteredChip(const LogChip& chip);
bool HasRegisteredChip(ChipKind kind);

// Hands a log's memory image to its chip: the YM2608 core's sample memory directly, another
// core behind sound::Chip through the chip's own registers (the ADPCM-B memory write of the
// YM2608's application manual).
void LoadMemoryImage(sound::Chip& chip, ChipKind kind, const LogBlob& blob);

// Wires a mono chip's outputs to the sides its S98 v3 device pan says (LogChip::pan; 0, the
// default, leaves both sides on). A set bit mutes a side: on a PSG, bits 2n and 2n + 1 are SSG
// channel n's left and right; on an OPN the same, and bits 6 and 7 its FM's; on the DCSG (the
// SN76489) and the OPLL, OPL and OPL2, bits 0 and 1 the whole chip's. Stereo chips have none.
void WireDevicePan(sound::Chip& chip, const LogChip& log_chip);

// Whether a chip that renders whole songs plays the log's loop on by itself after the log's end
// (GmeChip::SetLooping); other chips play the writes they are given.
void SetSongLooping(sound::Chip& chip, bool looping, std::optional<uint64_t> at = std::nullopt);

// Gives a chip that renders whole songs (libgme's) its part of the log, `vgm` being the file
// uncompressed; other chips need nothing. False when the chip cannot take it.
bool GiveSong(sound::Chip& chip, const RegisterLog& log, int index, std::span<const uint8_t> vgm);

}  // namespace kavo::logs
