// Writes OPL register streams as AdLib song files: IMF (Apogee's register stream: a write and
// the wait after it, 4 bytes a record, here with the "ADLIB" header and the footer that name the
// song) and DRO 2.0 (DOSBox's raw OPL capture: a table of registers, then code/value pairs and
// waits in milliseconds, for OPL2 or OPL3). Used by demogen for the demo piece and by the
// driver's tests for their fixtures.
#pragma once

#include "demogen/smf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kavo::demo {

// The OPL's sample rate at its standard clock (3.579545 MHz / 72).
constexpr double kOplRateHz = 49716.0;
constexpr uint32_t kImfRateHz = 560;  // an .imf file's ticks a second (.wlf files: 700)

// F-number (10 bits) and block (3 bits) of a MIDI key: f = fnum * rate / 2^(20 - block).
inline std::pair<uint16_t, uint8_t> OplPitch(int key) {
  const double hz = 440.0 * std::exp2((key - 69) / 12.0);
  for (int block = 0; block < 8; ++block) {
    const double fnum = hz * std::exp2(20 - block) / kOplRateHz;
    if (fnum < 1023.5)
      return {static_cast<uint16_t>(std::lround(fnum)), static_cast<uint8_t>(block)};
  }
  return {1023, 7};
}

using OplRegisters = std::vector<std::pair<uint8_t, uint8_t>>;  // register, value

// A pure tone's voice on channel c of a bank (0 to 8): the modulator silent, the carrier at full
// level, sustained, with the release rate given; outputs: C0h's OPL3 output bits (30h both sides).
inline OplRegisters SineVoice(int c, uint8_t release = 8, uint8_t outputs = 0x30) {
  static constexpr uint8_t kModulator[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  const auto m = kModulator[c];
  const auto r = [](int reg) { return static_cast<uint8_t>(reg); };
  return {{r(0x20 + m), 0x21}, {r(0x23 + m), 0x21}, {r(0x40 + m), 0x3F},    {r(0x43 + m), 0x00},
          {r(0x60 + m), 0xF0}, {r(0x63 + m), 0xF0}, {r(0x80 + m), release}, {r(0x83 + m), release},
          {r(0xE0 + m), 0x00}, {r(0xE3 + m), 0x00}, {r(0xC0 + c), outputs}};
}

// A key on or off at a MIDI key on channel c: its F-number and block, with the key-on bit.
inline OplRegisters OplKey(int c, int key, bool on) {
  const auto [fnum, block] = OplPitch(key);
  return {{static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(fnum)},
          {static_cast<uint8_t>(0xB0 + c),
           static_cast<uint8_t>((on ? 0x20 : 0) | block << 2 | fnum >> 8)}};
}

// Register writes at ticks, kept in time order as they are added (or sorted by Sorted).
struct OplWrite {
  uint32_t tick;
  int bank;  // 0, or 1 for the OPL3's second bank
  uint8_t reg, value;
};

// The whole IMF file: `writes` at ticks of 1/560 s, in order, all before end_tick - 1.
inline Bytes WriteImf(const std::vector<OplWrite>& writes, uint32_t end_tick,
                      const std::string& title, const std::string& game, const std::string& author,
                      const std::string& remarks) {
  Bytes out = StartChunk("ADLIB");
  out.push_back(1);  // version
  AppendText(out, title);
  out.push_back(0);
  AppendText(out, game);
  out.push_back(0);
  out.push_back(0);  // a byte the format skips
  // The player starts again as it reads the last record, whose own wait it skips and whose
  // timer it keeps: the song closes with a write to the unused register 0 a tick before
  // end_tick, waiting one tick, and the last record (so that a pass lasts end_tick + 1 ticks).
  Bytes data;
  for (size_t i = 0; i < writes.size(); ++i) {
    const uint32_t next = i + 1 < writes.size() ? writes[i + 1].tick : end_tick - 1;
    const uint32_t wait = std::min<uint32_t>(next - writes[i].tick, 0xFFFF);
    Append(data, {writes[i].reg, writes[i].value, uint8_t(wait), uint8_t(wait >> 8)});
  }
  Append(data, {0, 0, 1, 0});
  Append(data, {0, 0, 0, 0});
  Le32(out, static_cast<uint32_t>(data.size()));
  Append(out, data);
  // Adam Nielsen's footer: 1Ah, then the title, the author and remarks.
  out.push_back(0x1A);
  for (const std::string* s : {&title, &author, &remarks}) {
    AppendText(out, *s);
    out.push_back(0);
  }
  return out;
}

enum class DroHardware : uint8_t { kOpl2 = 0, kDualOpl2 = 1, kOpl3 = 2 };

// The whole DRO 2.0 file: `writes` at ticks of 1 ms, in order.
inline Bytes WriteDro(const std::vector<OplWrite>& writes, uint32_t end_ms, DroHardware hardware) {
  // The register table: each register written gets a code (bit 7 of a code picks bank 1).
  std::vector<uint8_t> table;
  for (const OplWrite& w : writes) {
    if (std::find(table.begin(), table.end(), w.reg) == table.end()) table.push_back(w.reg);
  }
  const auto short_delay = static_cast<uint8_t>(table.size());
  const auto long_delay = static_cast<uint8_t>(table.size() + 1);
  Bytes data;
  uint32_t pairs = 0, now = 0;
  auto wait = [&](uint32_t to) {
    while (to > now) {
      const uint32_t ms = to - now;
      if (ms > 256) {
        const uint32_t units = std::min<uint32_t>(ms / 256, 256);
        Append(data, {long_delay, uint8_t(units - 1)});
        now += units * 256;
      } else {
        Append(data, {short_delay, uint8_t(ms - 1)});
        now += ms;
      }
      ++pairs;
    }
  };
  for (const OplWrite& w : writes) {
    wait(w.tick);
    const auto code = static_cast<uint8_t>(
        (std::find(table.begin(), table.end(), w.reg) - table.begin()) | (w.bank ? 0x80 : 0));
    Append(data, {code, w.value});
    ++pairs;
  }
  wait(end_ms);
  Bytes out = StartChunk("DBRAWOPL");
  Append(out, {2, 0, 0, 0});  // version 2.0
  Le32(out, pairs);
  Le32(out, end_ms);
  Append(out, {static_cast<uint8_t>(hardware), 0, 0, short_delay, long_delay,
               static_cast<uint8_t>(table.size())});
  Append(out, table);
  Append(out, data);
  return out;
}

}  // namespace kavo::demo
