// The display: graphics planes with the graphic charger, the analog palette, the layers, the
// text layer and the character-generator ROM. (Interface agreed; the device is being built.)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavo {

class Machine;

class Display {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;

  explicit Display(Machine& machine) : machine_(machine) {}
  void Reset() {}

  // The visible picture (graphics layer, then the text layer over it): kWidth × kHeight pixels,
  // row-major, 4 bytes each in the order R, G, B, A.
  std::vector<uint8_t> ComposeRgba() const {
    return std::vector<uint8_t>(size_t{kWidth} * kHeight * 4, 0);
  }
  bool WritePng(const std::string&) const { return false; }

  // The text layer: DOS console output (Shift-JIS bytes, CR and LF) goes here.
  void ConsoleWrite(std::span<const uint8_t>) {}
  // Layer switches (INT 18h functions 0Ch/0Dh and 40h/41h).
  void SetTextLayer(bool) {}
  void SetGraphicsLayer(bool) {}

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace kavo
