// The graphic charger: a mode register (port 7Ch) and four tile registers (port 7Eh, written in
// the order B, R, G, I) that turn each CPU write to graphics VRAM into a write of all planes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kavo {

class Grcg {
 public:
  // Mode register: bit 7 charger on, bit 6 read-modify-write (else tile write), bits 0-3 planes
  // B, R, G, I left alone (set = plane not written).
  static constexpr uint8_t kOn = 0x80;
  static constexpr uint8_t kRmw = 0x40;
  static constexpr int kPlanes = 4;

  // One byte of each plane at the offset being accessed.
  using PlaneBytes = std::array<uint8_t*, kPlanes>;

  void Reset() { state_ = {}; }
  // A mode write also restarts the tile sequence at plane B.
  void WriteMode(uint8_t value);
  void WriteTile(uint8_t value);

  bool on() const { return state_.mode & kOn; }
  uint8_t mode() const { return state_.mode; }
  uint8_t tile(int plane) const { return state_.tiles[plane]; }

  // A CPU write of d while the charger is on.
  //   tile write:        plane = tile
  //   read-modify-write: plane = (plane AND NOT d) OR (tile AND d)
  void Write(const PlaneBytes& planes, uint8_t d) const;
  // Write of each value in turn, each pitch bytes after the one before in every plane.
  void WriteColumn(const PlaneBytes& planes, size_t pitch, std::span<const uint8_t> values) const;
  // Whether a write reaches the plane, and what it leaves there over byte.
  bool Enabled(int plane) const { return !(state_.mode & (1 << plane)); }
  uint8_t Written(int plane, uint8_t byte, uint8_t d) const {
    return (state_.mode & kRmw) ? static_cast<uint8_t>((byte & ~d) | (state_.tiles[plane] & d))
                                : state_.tiles[plane];
  }
  // A CPU read while the charger is on in tile-write mode is a tile compare: a bit is set where
  // the pixel matches the tiles in every enabled plane. In read-modify-write mode a read
  // returns the addressed plane, which the caller does itself.
  uint8_t Compare(const std::array<uint8_t, kPlanes>& bytes) const;

 private:
  struct State {
    uint8_t mode = 0;
    std::array<uint8_t, kPlanes> tiles{};
    uint8_t next_tile = 0;
  };
  State state_;
};

}  // namespace kavo
