// Builds Standard MIDI Files byte by byte for the driver's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kavo::test {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void Append(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void AppendText(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}
inline void Be32(Bytes& out, uint32_t v) {
  Append(out, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
inline void Le32(Bytes& out, uint32_t v) {
  Append(out, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
inline void Vlq(Bytes& out, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  do {
    tmp[n++] = v & 0x7F;
    v >>= 7;
  } while (v);
  while (n > 1) out.push_back(tmp[--n] | 0x80);
  out.push_back(tmp[0]);
}

// Track events: each call appends a delta time and an event.
struct TrackBytes {
  Bytes b;
  TrackBytes& Raw(uint32_t delta, std::initializer_list<uint8_t> bytes) {
    Vlq(b, delta);
    Append(b, bytes);
    return *this;
  }
  TrackBytes& Meta(uint32_t delta, uint8_t type, std::string_view text) {
    Vlq(b, delta);
    Append(b, {0xFF, type});
    Vlq(b, static_cast<uint32_t>(text.size()));
    AppendText(b, text);
    return *this;
  }
  TrackBytes& Tempo(uint32_t delta, uint32_t us) {
    return Raw(delta, {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
  }
  TrackBytes& End(uint32_t delta = 0) { return Raw(delta, {0xFF, 0x2F, 0x00}); }
};

// The chunk's id starts the vector: GCC 12 at -O3 mistakes an insert into an empty vector for
// an overflow (-Wstringop-overflow).
inline Bytes StartChunk(std::string_view id) { return Bytes(id.begin(), id.end()); }

inline Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
  Bytes out = StartChunk("MThd");
  Be32(out, 6);
  Append(out, {uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8), uint8_t(tracks),
               uint8_t(division >> 8), uint8_t(division)});
  return out;
}

inline Bytes Chunk(std::string_view id, const Bytes& data) {
  Bytes out = StartChunk(id);
  Be32(out, static_cast<uint32_t>(data.size()));
  Append(out, data);
  return out;
}

inline Bytes Smf(uint16_t format, uint16_t division, std::initializer_list<TrackBytes> tracks) {
  Bytes out = Header(format, static_cast<uint16_t>(tracks.size()), division);
  for (const TrackBytes& t : tracks) Append(out, Chunk("MTrk", t.b));
  return out;
}

// One note of one beat on channel 0 (ppq 480), as a complete format-0 file.
inline Bytes OneNote(uint8_t key = 60) {
  return Smf(0, 480, {TrackBytes{}.Raw(0, {0x90, key, 100}).Raw(480, {0x80, key, 0}).End()});
}

}  // namespace kavo::test
