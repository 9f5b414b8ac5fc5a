// A small program that stands in for KAVO in front-end tests: it turns the graphics layer on,
// sets a palette, and draws one bar for every key word it reads (length from the scan code,
// colour from the character code) and the shift state and key group 7 as blocks in the top
// right corner. ESC ends it with the number of keys drawn as its status; with the option
// `idle_forever` it never ends by itself.
#pragma once

#include "shell/program.h"

#include <cstdint>

namespace kavo::standin {

inline void SetPixelByte(Machine& machine, int row, int column, int colour, uint8_t bits) {
  constexpr uint16_t kPlanes[] = {0xA800, 0xB000, 0xB800, 0xE000};
  const auto offset = static_cast<uint16_t>(row * 80 + column);
  for (int p = 0; p < 4; ++p) {
    const FarPtr at = MakeFar(kPlanes[p], offset);
    const uint8_t old = machine.memory().Read8(at);
    machine.memory().Write8(at, (colour >> p) & 1 ? (old | bits) : (old & ~bits));
  }
}

inline void FillBlock(Machine& machine, int row, int column, int rows, int columns, int colour) {
  for (int r = row; r < row + rows; ++r) {
    for (int c = column; c < column + columns; ++c) SetPixelByte(machine, r, c, colour, 0xFF);
  }
}

inline int Run(bool idle_forever = false) {
  Machine& machine = TheMachine();
  Regs regs;
  regs.set_ah(0x40);  // graphics layer on
  machine.Interrupt(0x18, regs);
  // Colour 0, the background, is dark grey: the picture's edges show on a black screen.
  for (int i = 0; i < 16; ++i) {
    const int low = i == 0 ? 1 : 0;
    machine.ports().Out8(0xA8, static_cast<uint8_t>(i));
    machine.ports().Out8(0xAA, static_cast<uint8_t>(i & 4 ? 15 : i & 8 ? 6 : low));  // green
    machine.ports().Out8(0xAC, static_cast<uint8_t>(i & 2 ? 15 : i & 8 ? 6 : low));  // red
    machine.ports().Out8(0xAE, static_cast<uint8_t>(i & 1 ? 15 : i & 8 ? 6 : low));  // blue
  }
  FillBlock(machine, 0, 0, 400, 80, 0);
  int keys = 0;
  while (true) {
    regs = {};
    regs.set_ah(0x01);  // sense: a poll point
    machine.Interrupt(0x18, regs);
    if (regs.bh() == 1) {
      regs.set_ah(0x00);
      machine.Interrupt(0x18, regs);
      const uint16_t word = regs.ax;
      if (word == 0x001B && !idle_forever) return keys;
      const int row = 16 * (keys % 24);
      FillBlock(machine, row, 0, 16, 64, 0);
      FillBlock(machine, row + 2, 0, 12, 1 + (word >> 8) % 64, 1 + (word & 0xFF) % 15);
      ++keys;
    }
    regs = {};
    regs.set_ah(0x02);
    machine.Interrupt(0x18, regs);
    const uint8_t shift = regs.al();
    regs = {};
    regs.ax = 0x0407;  // sense key group 7
    machine.Interrupt(0x18, regs);
    const uint8_t group7 = regs.ah();
    for (int bit = 0; bit < 8; ++bit) {
      FillBlock(machine, 0, 70 + bit, 8, 1, (shift >> bit) & 1 ? 15 : 8);
      FillBlock(machine, 8, 70 + bit, 8, 1, (group7 >> bit) & 1 ? 14 : 8);
    }
    machine.Idle();
  }
}

}  // namespace kavo::standin
