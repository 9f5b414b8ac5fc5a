#include "driver/logs/gme_chips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gme/gme.h>
#include <iterator>
#include <optional>

namespace kavo::logs {
namespace {

// VGM header fields.
constexpr size_t kEofField = 0x04, kVersionField = 0x08, kSnClockField = 0x0C,
                 kOpllClockField = 0x10, kTotalField = 0x18, kLoopField = 0x1C,
                 kLoopSamplesField = 0x20, kOpn2ClockField = 0x2C, kDataField = 0x34;
constexpr size_t kHeaderSize = 0x100;
constexpr uint32_t kVersionOpn2Clock = 0x110;

constexpr int kFmChannels = 6, kDacChannel = 6;

uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Clear(std::vector<uint8_t>& b, size_t field) {
  if (b.size() >= field + 4) Put32(b, field, 0);
}

// The file for a YM2612's libgme: the SN76489's clock cleared, which libgme plays at a clock of
// its own all the same (ForeignVoices keeps it muted); the YM2612's clock written without the
// dual-chip and variant bits, which libgme does not read; and no loop where the log has none
// (its loop is shorter than a frame).
std::vector<uint8_t> FileForYm2612(std::span<const uint8_t> vgm, const LogChip& chip, bool loops) {
  std::vector<uint8_t> b(vgm.begin(), vgm.end());
  const uint32_t version = b.size() >= kVersionField + 4 ? U32(b, kVersionField) : 0;
  Clear(b, kSnClockField);
  Clear(b, kOpllClockField);
  const size_t own = version >= kVersionOpn2Clock ? kOpn2ClockField : kOpllClockField;
  if (b.size() >= own + 4) Put32(b, own, chip.clock_hz);
  if (!loops) Clear(b, kLoopField);
  return b;
}

// dB to a linear level.
float Level(double db) { return static_cast<float>(std::pow(10.0, -db / 20.0)); }

}  // namespace

GmeChip::~GmeChip() {
  if (emu_) gme_delete(emu_);
}

bool GmeChip::GiveSong(const RegisterLog& log, int chip, std::span<const uint8_t> vgm) {
  // libgme 0.6.3 crashes on YM2612 writes in a file whose header names no YM2612, so the
  // SN76489 (which has no stream of its own beside its writes) always plays its writes alone.
  const bool whole =
      chip_.kind == ChipKind::kYm2612 && chip_.index == 0 && log.format == LogFormat::kVgm;
  song_ = whole ? FileForYm2612(vgm, chip_, log.loop_tick.has_value()) : VgmOfChip(log, chip);
  once_ = song_;
  Clear(once_, kLoopField);
  Clear(once_, kLoopSamplesField);
  muted_.assign(static_cast<size_t>(channel_count()), false);
  sides_.assign(static_cast<size_t>(channel_count()), 3);
  return Start();
}

// A libgme of its own for each start: one restarted in place keeps its FM operators' phases.
bool GmeChip::Start() {
  if (emu_) gme_delete(emu_);
  emu_ = nullptr;
  Music_Emu* emu = nullptr;
  const std::vector<uint8_t>& song = looping_ ? song_ : once_;
  if (gme_open_data(song.data(), static_cast<long>(song.size()), &emu, sound::kOutputRate)) {
    return false;
  }
  // The log player decides where the song ends and fades; libgme plays on, looping as the log.
  gme_set_autoload_playback_limit(emu, 0);
  gme_ignore_silence(emu, 1);
  if (gme_start_track(emu, 0)) {
    gme_delete(emu);
    return false;
  }
  emu_ = emu;
  ApplyMutes();
  return true;
}

void GmeChip::SetLooping(bool looping, std::optional<uint64_t> at) {
  if (looping == looping_) return;
  looping_ = looping;
  // libgme counts samples of both sides.
  if (at && emu_ && Start()) gme_seek_samples(emu_, static_cast<int>(2 * *at));
}

void GmeChip::ApplyMutes() {
  int mask = ForeignVoices();
  for (size_t i = 0; i < muted_.size(); ++i) {
    if (muted_[i]) mask |= 1 << static_cast<int>(i);
  }
  gme_mute_voices(emu_, mask);
}

void GmeChip::Reset() {
  ResetRegisters();
  if (!song_.empty()) Start();
}

void GmeChip::Render(float* out, size_t frames) {
  Advance(frames);
  if (!emu_) return;
  buffer_.resize(frames * 2);
  if (gme_play(emu_, static_cast<int>(buffer_.size()), buffer_.data())) return;
  uint8_t sides = 0;
  for (uint8_t s : sides_) sides |= s;
  for (size_t i = 0; i < buffer_.size(); ++i) {
    if (sides >> (i & 1) & 1) out[i] += buffer_[i] / 32768.0f;
  }
}

void GmeChip::SetSides(int index, bool left, bool right) {
  if (index < 0 || static_cast<size_t>(index) >= sides_.size()) return;
  sides_[static_cast<size_t>(index)] = static_cast<uint8_t>((left ? 1 : 0) | (right ? 2 : 0));
}

std::string_view GmeChip::channel_name(int index) const {
  return index >= 0 && index < channel_count() ? channel_names_[static_cast<size_t>(index)] : "";
}

void GmeChip::SetMuted(int index, bool muted) {
  if (index < 0 || index >= channel_count()) return;
  if (muted_.size() < static_cast<size_t>(channel_count())) {
    muted_.resize(static_cast<size_t>(channel_count()));
  }
  muted_[static_cast<size_t>(index)] = muted;
  if (!emu_) return;
  if (!ReplaysOnMute()) {
    gme_mute_voice(emu_, index, muted);
    return;
  }
  // The song played again to where it was, muted from its start.
  const int at = gme_tell_samples(emu_);
  if (Start()) gme_seek_samples(emu_, at);
}

// YM2612 ---------------------------------------------------------------------------------------

// libgme's voices: FM 1 to FM 6, PCM (the DAC), PSG.
constexpr std::string_view kYm2612Channels[] = {"FM1", "FM2", "FM3", "FM4", "FM5", "FM6", "DAC"};
static_assert(std::size(kYm2612Channels) == Ym2612Chip::kChannels);

Ym2612Chip::Ym2612Chip(const LogChip& chip) : GmeChip(chip, "YM2612", kYm2612Channels) {}

void Ym2612Chip::ResetRegisters() {
  fm_ = {};
  dac_on_ = false;
}

// The slots of each algorithm that are carriers (slot order: operators 1, 3, 2, 4).
constexpr uint8_t kCarrierSlots[8] = {0x8, 0x8, 0x8, 0x8, 0xC, 0xE, 0xE, 0xF};

// The carrier of the lowest total level: the one heard, whose release the display follows.
size_t LoudestCarrier(const Ym2612Chip::Fm& fm) {
  size_t loudest = 3;  // a carrier in every algorithm
  for (size_t s = 0; s < 4; ++s) {
    if ((kCarrierSlots[fm.algorithm] >> s & 1) && fm.tl[s] < fm.tl[loudest]) loudest = s;
  }
  return loudest;
}

int Ym2612Chip::CarrierTl(const Fm& fm) { return fm.tl[LoudestCarrier(fm)]; }

void Ym2612Chip::Write(int port, uint8_t reg, uint8_t value) {
  if (port == 0 && reg == 0x28) {
    const int code = value & 7;
    if ((code & 3) == 3) return;
    Fm& fm = fm_[static_cast<size_t>(code < 4 ? code : code - 1)];
    const bool on = (value >> 4) != 0;
    // The release starts from the level the note held.
    if (fm.key_on && !on) fm.level = Level(CarrierTl(fm) * 0.75);
    fm.key_on = on;
    return;
  }
  if (port == 0 && reg == 0x2B) {
    dac_on_ = (value & 0x80) != 0;
    return;
  }
  if (reg < 0x30 || (reg & 3) == 3) return;
  Fm& fm = fm_[static_cast<size_t>((reg & 3) + 3 * (port & 1))];
  const size_t slot = (reg >> 2) & 3;
  if (reg >= 0x40 && reg < 0x50) {
    fm.tl[slot] = value & 0x7F;
  } else if (reg >= 0x80 && reg < 0x90) {
    fm.rr[slot] = value & 0x0F;
  } else if (reg >= 0xA4 && reg < 0xA8) {
    fm.pending_high = value;  // latched until the low byte
  } else if (reg >= 0xA0 && reg < 0xA4) {
    fm.fnum = static_cast<uint16_t>((fm.pending_high & 7) << 8 | value);
    fm.block = (fm.pending_high >> 3) & 7;
  } else if (reg >= 0xB0 && reg < 0xB4) {
    fm.algorithm = value & 7;
    fm.feedback = (value >> 3) & 7;
  } else if (reg >= 0xB4 && reg < 0xB8) {
    fm.pan_bits = value & 0xC0;
  }
}

void Ym2612Chip::Advance(size_t frames) {
  const double native = chip_.clock_hz / 144.0;
  for (Fm& fm : fm_) {
    if (fm.key_on || fm.level <= 0.0f) continue;
    // The release rate's fall: 96 dB in 1024 envelope steps, one every 2^(11 - rate / 4)
    // samples at the native rate, the rate being RR * 4 + 2.
    const int rr = fm.rr[LoudestCarrier(fm)];
    const double seconds = 1024.0 * std::exp2(11.0 - (rr * 4 + 2) / 4.0) / native;
    fm.level *= Level(96.0 / seconds * static_cast<double>(frames) / sound::kOutputRate);
    if (fm.level < 1e-3f) fm.level = 0.0f;
  }
}

sound::ChipChannel Ym2612Chip::channel(int index) const {
  sound::ChipChannel c;
  if (index < 0 || index >= kChannels) return c;
  const Fm& fm = fm_[static_cast<size_t>(std::min(index, kFmChannels - 1))];
  c.pan = fm.pan_bits == 0x80 ? -1 : fm.pan_bits == 0x40 ? 1 : 0;
  if (index == kDacChannel) {
    c.key_on = dac_on_;
    c.level = dac_on_ ? 0.5f : 0.0f;
    c.volume = dac_on_ ? 127 : 0;
    std::snprintf(c.instrument, sizeof c.instrument, "DAC");
    return c;
  }
  // With the DAC on, channel 6 plays the DAC's samples instead.
  const bool on = fm.key_on && !(index == kFmChannels - 1 && dac_on_);
  const int tl = CarrierTl(fm);
  c.key_on = on;
  c.releasing = !fm.key_on && fm.level > 0.0f;
  c.frequency_hz = fm.fnum * (chip_.clock_hz / 144.0) * std::exp2(fm.block) / (1 << 21);
  c.level = on ? Level(tl * 0.75) : c.releasing ? fm.level : 0.0f;
  c.volume = 127 - tl;
  std::snprintf(c.instrument, sizeof c.instrument, "AL%d FB%d", fm.algorithm, fm.feedback);
  return c;
}

// SN76489 --------------------------------------------------------------------------------------

// libgme's voices: Square 1 to 3, Noise.
constexpr std::string_view kSn76489Channels[] = {"PSG1", "PSG2", "PSG3", "NOISE"};
static_assert(std::size(kSn76489Channels) == Sn76489Chip::kChannels);

Sn76489Chip::Sn76489Chip(const LogChip& chip) : GmeChip(chip, "SN76489", kSn76489Channels) {}

void Sn76489Chip::ResetRegisters() {
  period_ = {};
  attenuation_ = {15, 15, 15, 15};
  noise_ = 0;
  stereo_ = 0xFF;
  latched_ = 0;
  latched_volume_ = false;
}

void Sn76489Chip::Write(int port, uint8_t, uint8_t value) {
  if (port == 1) {
    stereo_ = value;
    return;
  }
  const bool latch = (value & 0x80) != 0;
  if (latch) {
    latched_ = (value >> 5) & 3;
    latched_volume_ = (value & 0x10) != 0;
  }
  const auto ch = static_cast<size_t>(latched_);
  if (latched_volume_) {
    attenuation_[ch] = value & 0x0F;
  } else if (latched_ == 3) {
    noise_ = value & 7;
  } else if (latch) {
    period_[ch] = static_cast<uint16_t>((period_[ch] & 0x3F0) | (value & 0x0F));
  } else {
    period_[ch] = static_cast<uint16_t>((period_[ch] & 0x0F) | (value & 0x3F) << 4);
  }
}

sound::ChipChannel Sn76489Chip::channel(int index) const {
  sound::ChipChannel c;
  if (index < 0 || index >= kChannels) return c;
  const auto ch = static_cast<size_t>(index);
  const bool left = stereo_ >> (index + 4) & 1, right = stereo_ >> index & 1;
  c.pan = left == right ? 0 : left ? -1 : 1;
  c.key_on = attenuation_[ch] < 15 && (left || right);
  c.level = c.key_on ? Level(2.0 * attenuation_[ch]) : 0.0f;
  c.volume = 15 - attenuation_[ch];
  if (index < 3) {
    // A period of 0 counts as 1024.
    c.frequency_hz = chip_.clock_hz / (32.0 * (period_[ch] ? period_[ch] : 1024));
    std::snprintf(c.instrument, sizeof c.instrument, "TONE");
  } else {
    std::snprintf(c.instrument, sizeof c.instrument, "%s NOISE", noise_ & 4 ? "WHITE" : "PERIODIC");
  }
  return c;
}

// A VGM of one chip ------------------------------------------------------------------------------

std::vector<uint8_t> VgmOfChip(const RegisterLog& log, int chip) {
  const LogChip& c = log.chips[static_cast<size_t>(chip)];
  std::vector<uint8_t> b(kHeaderSize, 0);
  b[0] = 'V', b[1] = 'g', b[2] = 'm', b[3] = ' ';
  Put32(b, kVersionField, 0x150);
  Put32(b, kDataField, static_cast<uint32_t>(kHeaderSize - kDataField));
  Put32(b, c.kind == ChipKind::kSn76489 ? kSnClockField : kOpn2ClockField, c.clock_hz);
  uint64_t tick = 0;
  const auto wait_to = [&](uint64_t to) {
    for (; tick < to;) {
      const auto n = static_cast<uint16_t>(std::min<uint64_t>(to - tick, 0xFFFF));
      b.insert(b.end(), {0x61, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
      tick += n;
    }
  };
  std::optional<size_t> loop_at;
  const auto mark_loop = [&] {
    wait_to(*log.loop_tick);
    loop_at = b.size();
  };
  for (size_t i = 0; i < log.writes.size(); ++i) {
    if (log.loop_tick && !loop_at && i == log.loop_write) mark_loop();
    const LogWrite& w = log.writes[i];
    if (w.chip != chip) continue;
    wait_to(w.tick);
    if (c.kind == ChipKind::kSn76489) {
      b.insert(b.end(), {static_cast<uint8_t>(w.port ? 0x4F : 0x50), w.value});
    } else {
      b.insert(b.end(), {static_cast<uint8_t>(w.port ? 0x53 : 0x52), w.reg, w.value});
    }
  }
  if (log.loop_tick && !loop_at) mark_loop();
  wait_to(log.total_ticks);
  b.push_back(0x66);
  Put32(b, kEofField, static_cast<uint32_t>(b.size() - kEofField));
  Put32(b, kTotalField, static_cast<uint32_t>(log.total_ticks));
  if (loop_at) {
    Put32(b, kLoopField, static_cast<uint32_t>(*loop_at - kLoopField));
    Put32(b, kLoopSamplesField, static_cast<uint32_t>(log.total_ticks - *log.loop_tick));
  }
  return b;
}

}  // namespace kavo::logs
