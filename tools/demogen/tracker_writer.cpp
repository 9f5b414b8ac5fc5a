#include "demogen/tracker_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kavo::demo {
namespace {

// ProTracker's periods, finetune 0, for its three octaves.
constexpr std::array<uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
constexpr uint8_t kLowestModNote = NoteOf(4, 0);  // period 856
constexpr uint8_t kXmKeyOff = 97;

void Put(Bytes& out, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}
void Put16Le(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32Le(Bytes& out, uint32_t v) {
  Put16Le(out, v & 0xFFFF);
  Put16Le(out, v >> 16);
}
void Put16Be(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

}  // namespace

Bytes WriteMod(const TrackerSong& song) {
  Bytes out;
  Put(out, song.title, 20);
  for (size_t i = 0; i < 31; ++i) {
    if (i < song.samples.size()) {
      const Sample& s = song.samples[i];
      Put(out, s.name, 22);
      Put16Be(out, static_cast<uint32_t>(s.data.size() / 2));
      out.push_back(0);
      out.push_back(std::min<uint8_t>(s.volume, 64));
      Put16Be(out, s.loop_length ? s.loop_start / 2 : 0);
      Put16Be(out, s.loop_length ? s.loop_length / 2 : 1);
    } else {
      Put(out, "", 22);
      Put16Be(out, 0);
      out.push_back(0);
      out.push_back(0);
      Put16Be(out, 0);
      Put16Be(out, 1);
    }
  }
  out.push_back(static_cast<uint8_t>(song.orders.size()));
  out.push_back(127);
  for (size_t i = 0; i < 128; ++i) out.push_back(i < song.orders.size() ? song.orders[i] : 0);
  Put(out, "M.K.", 4);
  for (const Pattern& p : song.patterns) {
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < 4; ++ch) {
        Cell c;
        if (row < p.rows && ch < song.channels) {
          c = p.cells[static_cast<size_t>(row * song.channels + ch)];
        }
        uint16_t period = 0;
        if (c.note >= kLowestModNote && c.note < kLowestModNote + kPeriods.size()) {
          period = kPeriods[c.note - kLowestModNote];
        }
        out.push_back(uint8_t((c.instrument & 0xF0) | (period >> 8)));
        out.push_back(uint8_t(period));
        out.push_back(uint8_t(((c.instrument & 0x0F) << 4) | (c.effect & 0x0F)));
        out.push_back(c.param);
      }
    }
  }
  for (const Sample& s : song.samples) {
    const size_t even = s.data.size() & ~size_t{1};
    for (size_t i = 0; i < even; ++i) out.push_back(static_cast<uint8_t>(s.data[i]));
  }
  return out;
}

Bytes WriteXm(const TrackerSong& song) {
  Bytes out;
  Put(out, "Extended Module: ", 17);
  Put(out, song.title, 20);
  out.push_back(0x1A);
  Put(out, song.tracker, 20);
  Put16Le(out, 0x0104);
  Put32Le(out, 276);
  Put16Le(out, static_cast<uint32_t>(song.orders.size()));
  Put16Le(out, static_cast<uint32_t>(song.restart));
  Put16Le(out, static_cast<uint32_t>(song.channels));
  Put16Le(out, static_cast<uint32_t>(song.patterns.size()));
  Put16Le(out, static_cast<uint32_t>(song.samples.size()));
  Put16Le(out, 1);  // linear frequency table
  Put16Le(out, static_cast<uint32_t>(song.speed));
  Put16Le(out, static_cast<uint32_t>(song.tempo));
  for (size_t i = 0; i < 256; ++i) out.push_back(i < song.orders.size() ? song.orders[i] : 0);
  for (const Pattern& p : song.patterns) {
    Put32Le(out, 9);
    out.push_back(0);
    Put16Le(out, static_cast<uint32_t>(p.rows));
    Bytes data;
    for (const Cell& c : p.cells) {
      // FastTracker 2 counts from an octave lower: its C-4 is the base pitch; 97 is key off.
      uint8_t note = 0;
      if (c.note == kNoteOff)
        note = kXmKeyOff;
      else if (c.note > 12 && c.note <= 12 + 96)
        note = static_cast<uint8_t>(c.note - 12);
      data.insert(data.end(), {note, c.instrument, c.volume, c.effect, c.param});
    }
    Put16Le(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  for (const Sample& s : song.samples) {
    Put32Le(out, 263);
    Put(out, s.name, 22);
    out.push_back(0);
    Put16Le(out, 1);
    Put32Le(out, 40);
    out.insert(out.end(), 96, 0);  // every note plays sample 0
    // A volume envelope that holds, then fades on key off: 64 at 0, sustained.
    Bytes env(48, 0);
    env[2] = 64;
    env[4] = 10;
    env[6] = 64;
    out.insert(out.end(), env.begin(), env.end());
    out.insert(out.end(), 48, 0);
    out.push_back(2);  // volume points
    out.push_back(0);
    out.push_back(1);  // sustain point
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), 3, 0);
    out.push_back(1 | 2);  // volume envelope on, with sustain
    out.push_back(0);
    out.insert(out.end(), 4, 0);
    Put16Le(out, 0x400);  // fade out after key off
    out.insert(out.end(), 22, 0);
    // The sample header.
    Put32Le(out, static_cast<uint32_t>(s.data.size()));
    Put32Le(out, s.loop_length ? s.loop_start : 0);
    Put32Le(out, s.loop_length);
    out.push_back(std::min<uint8_t>(s.volume, 64));
    out.push_back(0);
    out.push_back(s.loop_length ? 1 : 0);
    out.push_back(s.panning);
    out.push_back(static_cast<uint8_t>(s.relative_note));
    out.push_back(0);
    Put(out, s.name, 22);
    int8_t previous = 0;
    for (int8_t v : s.data) {
      out.push_back(static_cast<uint8_t>(v - previous));
      previous = v;
    }
  }
  if (!song.message.empty()) {
    // Lines end in CR, as trackers store song messages.
    std::string text = song.message;
    std::replace(text.begin(), text.end(), '\n', '\r');
    Put(out, "text", 4);
    Put32Le(out, static_cast<uint32_t>(text.size()));
    Put(out, text, text.size());
  }
  return out;
}

Bytes WriteS3m(const TrackerSong& song) {
  constexpr size_t kInstrument = 80;
  const auto align = [](Bytes& out) { out.resize((out.size() + 15) / 16 * 16, 0); };
  Bytes orders(song.orders.begin(), song.orders.end());
  orders.push_back(255);  // the end of the song
  if (orders.size() % 2) orders.push_back(255);
  Bytes out;
  Put(out, song.title, 28);
  out.insert(out.end(), {0x1A, 16, 0, 0});
  Put16Le(out, static_cast<uint32_t>(orders.size()));
  Put16Le(out, static_cast<uint32_t>(song.samples.size()));
  Put16Le(out, static_cast<uint32_t>(song.patterns.size()));
  Put16Le(out, 0);
  Put16Le(out, 0x1320);  // Scream Tracker 3.20
  Put16Le(out, 2);       // unsigned samples
  Put(out, "SCRM", 4);
  out.insert(out.end(), {64, static_cast<uint8_t>(song.speed), static_cast<uint8_t>(song.tempo),
                         0x80 | 48, 0, 0});
  out.insert(out.end(), 10, 0);
  for (int ch = 0; ch < 32; ++ch) {  // left and right in turn; 255 unused
    out.push_back(ch < std::min(song.channels, 16) ? static_cast<uint8_t>(ch % 2 * 8 + ch / 2)
                                                   : 255);
  }
  out.insert(out.end(), orders.begin(), orders.end());
  // Parapointers (16-byte units) to the instruments and the patterns, which follow in order.
  const size_t pointers = out.size();
  out.resize(pointers + 2 * (song.samples.size() + song.patterns.size()), 0);
  align(out);
  const auto point = [&](size_t index) {
    out[pointers + 2 * index] = static_cast<uint8_t>(out.size() / 16);
    out[pointers + 2 * index + 1] = static_cast<uint8_t>(out.size() / 16 >> 8);
  };
  std::vector<size_t> records;
  for (size_t i = 0; i < song.samples.size(); ++i) {
    point(i);
    records.push_back(out.size());
    out.resize(out.size() + kInstrument, 0);
  }
  for (size_t i = 0; i < song.patterns.size(); ++i) {
    point(song.samples.size() + i);
    const Pattern& p = song.patterns[i];
    Bytes data;
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < std::min(song.channels, 16) && row < p.rows; ++ch) {
        const Cell& c = p.cells[static_cast<size_t>(row * song.channels + ch)];
        const bool note = c.note != 0 || c.instrument != 0;
        const bool volume = c.volume >= 0x10 && c.volume <= 0x50;
        if (!note && !volume) continue;
        data.push_back(static_cast<uint8_t>(ch | (note ? 0x20 : 0) | (volume ? 0x40 : 0)));
        if (note) {
          // Octave in the high nibble, counted from an octave lower than ours; 254 a note cut.
          const int n = c.note - 13;
          data.push_back(c.note == 0 ? 255
                         : n < 0     ? 254
                                     : static_cast<uint8_t>((n / 12) << 4 | n % 12));
          data.push_back(c.instrument);
        }
        if (volume) data.push_back(static_cast<uint8_t>(c.volume - 0x10));
      }
      data.push_back(0);
    }
    Put16Le(out, static_cast<uint32_t>(data.size() + 2));
    out.insert(out.end(), data.begin(), data.end());
    align(out);
  }
  for (size_t i = 0; i < song.samples.size(); ++i) {
    const Sample& s = song.samples[i];
    Bytes record;
    record.push_back(1);  // a sample
    Put(record, "", 12);
    const size_t at = out.size() / 16;
    record.push_back(static_cast<uint8_t>(at >> 16));
    Put16Le(record, static_cast<uint32_t>(at & 0xFFFF));
    Put32Le(record, static_cast<uint32_t>(s.data.size()));
    Put32Le(record, s.loop_start);
    Put32Le(record, s.loop_start + s.loop_length);
    record.insert(record.end(), {std::min<uint8_t>(s.volume, 64), 0, 0,
                                 static_cast<uint8_t>(s.loop_length ? 1 : 0)});
    Put32Le(record, 8363);
    record.insert(record.end(), 12, 0);
    Put(record, s.name, 28);
    Put(record, "SCRS", 4);
    std::copy(record.begin(), record.end(), out.begin() + static_cast<std::ptrdiff_t>(records[i]));
    for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(v + 128));
    align(out);
  }
  return out;
}

Bytes WriteIt(const TrackerSong& song) {
  constexpr size_t kHeader = 0xC0, kInstrument = 554, kSample = 80;
  constexpr uint8_t kDisabledChannel = 32 | 128;
  const size_t instruments = song.instruments ? song.samples.size() : 0;
  Bytes orders(song.orders.begin(), song.orders.end());
  orders.push_back(255);  // the end of the song
  Bytes out;
  Put(out, "IMPM", 4);
  Put(out, song.title, 26);
  Put16Le(out, 0x1004);  // row highlights
  Put16Le(out, static_cast<uint32_t>(orders.size()));
  Put16Le(out, static_cast<uint32_t>(instruments));
  Put16Le(out, static_cast<uint32_t>(song.samples.size()));
  Put16Le(out, static_cast<uint32_t>(song.patterns.size()));
  Put16Le(out, 0x0214);  // made with, and compatible with, Impulse Tracker 2.14
  Put16Le(out, 0x0214);
  Put16Le(out, 1 | 8 | (song.instruments ? 4 : 0));  // stereo, linear slides, instruments
  Put16Le(out, 0);
  out.insert(out.end(),
             {128, 48, static_cast<uint8_t>(song.speed), static_cast<uint8_t>(song.tempo), 128, 0});
  Put16Le(out, 0);  // no message
  Put32Le(out, 0);
  Put32Le(out, 0);
  for (int ch = 0; ch < 64; ++ch) {
    const bool used = ch < song.channels;
    const size_t c = static_cast<size_t>(ch);
    out.push_back(!used ? kDisabledChannel : c < song.panning.size() ? song.panning[c] : 32);
  }
  out.insert(out.end(), 64, 64);  // channel volumes
  out.insert(out.end(), orders.begin(), orders.end());
  // The offsets of the instruments, samples and patterns, which follow in that order.
  size_t at =
      kHeader + orders.size() + 4 * (instruments + song.samples.size() + song.patterns.size());
  for (size_t i = 0; i < instruments; ++i, at += kInstrument)
    Put32Le(out, static_cast<uint32_t>(at));
  const size_t samples_at = at;
  for (size_t i = 0; i < song.samples.size(); ++i, at += kSample) {
    Put32Le(out, static_cast<uint32_t>(at));
  }
  std::vector<Bytes> patterns;
  for (const Pattern& p : song.patterns) {
    Bytes data;
    for (int row = 0; row < p.rows; ++row) {
      for (int ch = 0; ch < song.channels; ++ch) {
        const Cell& c = p.cells[static_cast<size_t>(row * song.channels + ch)];
        const bool volume = c.volume >= 0x10 && c.volume <= 0x50;
        const uint8_t mask = (c.note ? 1 : 0) | (c.instrument ? 2 : 0) | (volume ? 4 : 0);
        if (mask == 0) continue;
        data.insert(data.end(), {static_cast<uint8_t>((ch + 1) | 0x80), mask});
        // IT counts notes from 0 (C-0); 255 is a note-off there too.
        if (c.note)
          data.push_back(c.note == kNoteOff ? kNoteOff : static_cast<uint8_t>(c.note - 1));
        if (c.instrument) data.push_back(c.instrument);
        if (volume) data.push_back(static_cast<uint8_t>(c.volume - 0x10));
      }
      data.push_back(0);
    }
    Put32Le(out, static_cast<uint32_t>(at));
    at += 8 + data.size();
    patterns.push_back(std::move(data));
  }
  for (size_t i = 0; i < instruments; ++i) {
    const Sample& s = song.samples[i];
    Bytes ins(kInstrument, 0);
    std::copy_n("IMPI", 4, ins.begin());
    ins[0x18] = 128;       // global volume
    ins[0x19] = 32 | 128;  // no default panning
    std::copy_n(s.name.begin(), std::min<size_t>(s.name.size(), 25), ins.begin() + 0x20);
    for (int note = 0; note < 120; ++note) {  // every note plays this sample at its own pitch
      ins[0x40 + 2 * note] = static_cast<uint8_t>(note);
      ins[0x41 + 2 * note] = static_cast<uint8_t>(i + 1);
    }
    out.insert(out.end(), ins.begin(), ins.end());
  }
  size_t data_at = samples_at + kSample * song.samples.size();
  for (const Bytes& p : patterns) data_at += 8 + p.size();
  for (const Sample& s : song.samples) {
    Put(out, "IMPS", 4);
    Put(out, "", 12);
    out.push_back(0);
    out.push_back(64);                          // global volume
    out.push_back(s.loop_length ? 1 | 16 : 1);  // 8-bit data, looped
    out.push_back(std::min<uint8_t>(s.volume, 64));
    Put(out, s.name, 26);
    out.push_back(1);  // signed data
    out.push_back(32);
    Put32Le(out, static_cast<uint32_t>(s.data.size()));
    Put32Le(out, s.loop_start);
    Put32Le(out, s.loop_start + s.loop_length);
    Put32Le(out, 8363);
    Put32Le(out, 0);
    Put32Le(out, 0);
    Put32Le(out, static_cast<uint32_t>(data_at));
    out.insert(out.end(), 4, 0);  // no vibrato
    data_at += s.data.size();
  }
  for (size_t i = 0; i < patterns.size(); ++i) {
    Put16Le(out, static_cast<uint32_t>(patterns[i].size()));
    Put16Le(out, static_cast<uint32_t>(song.patterns[i].rows));
    Put32Le(out, 0);
    out.insert(out.end(), patterns[i].begin(), patterns[i].end());
  }
  for (const Sample& s : song.samples) {
    for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::vector<int8_t> SquareCycle(int level, int duty_of_32) {
  std::vector<int8_t> s(32);
  for (int i = 0; i < 32; ++i) s[i] = static_cast<int8_t>(i < duty_of_32 ? level : -level);
  return s;
}

std::vector<int8_t> SawCycle(int level) {
  std::vector<int8_t> s(32);
  for (int i = 0; i < 32; ++i) s[i] = static_cast<int8_t>(-level + (2 * level * i) / 31);
  return s;
}

std::vector<int8_t> TriangleCycle(int level) {
  std::vector<int8_t> s(32);
  for (int i = 0; i < 32; ++i) {
    const int t = i < 16 ? i : 32 - i;
    s[i] = static_cast<int8_t>(-level + (2 * level * t) / 16);
  }
  return s;
}

std::vector<int8_t> NoiseHit(int length, int level, uint32_t seed) {
  std::vector<int8_t> s(static_cast<size_t>(length));
  uint32_t x = seed | 1;
  for (int i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double decay = std::exp(-5.0 * i / length);
    s[i] = static_cast<int8_t>(static_cast<int>((x >> 24) - 128) * level / 128 * decay);
  }
  return s;
}

std::vector<int8_t> KickHit(int length, int level) {
  std::vector<int8_t> s(static_cast<size_t>(length));
  double phase = 0;
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / length;
    phase += 0.02 + 0.25 * std::exp(-8.0 * t);  // a falling pitch
    s[i] = static_cast<int8_t>(level * std::sin(phase) * std::exp(-4.0 * t));
  }
  return s;
}

}  // namespace kavo::demo
