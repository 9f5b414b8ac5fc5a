// The I/O ports of the virtual PC-98, as its devices decode them.
#pragma once

#include <cstdint>

namespace kavo::port_map {

// Interrupt controllers (8259A): command/status and mask of the master and the slave.
constexpr uint16_t kPicMasterCommand = 0x00;
constexpr uint16_t kPicMasterMask = 0x02;
constexpr uint16_t kPicSlaveCommand = 0x08;
constexpr uint16_t kPicSlaveMask = 0x0A;
// Any write re-arms the vertical-sync interrupt for the next retrace.
constexpr uint16_t kVsyncReset = 0x64;
// Display mode flip-flops: bit 0 the value, bits 1 up the flip-flop.
constexpr uint16_t kModeFlipFlop1 = 0x68;
constexpr uint16_t kModeFlipFlop2 = 0x6A;
// Graphic charger.
constexpr uint16_t kGrcgMode = 0x7C;
constexpr uint16_t kGrcgTile = 0x7E;
// Graphics display controller: write parameter / read status, and command.
constexpr uint16_t kGdcParameter = 0xA0;
constexpr uint16_t kGdcCommand = 0xA2;
// Character-generator ROM: code second byte, first byte, line (bit 5 the left half), data.
constexpr uint16_t kCgCell = 0xA1;
constexpr uint16_t kCgRow = 0xA3;
constexpr uint16_t kCgLine = 0xA5;
constexpr uint16_t kCgData = 0xA9;
// Graphics pages: the one shown and the one drawn.
constexpr uint16_t kDisplayPage = 0xA4;
constexpr uint16_t kDrawPage = 0xA6;
// Analog palette: entry index, then its green, red and blue.
constexpr uint16_t kPaletteIndex = 0xA8;
constexpr uint16_t kPaletteGreen = 0xAA;
constexpr uint16_t kPaletteRed = 0xAC;
constexpr uint16_t kPaletteBlue = 0xAE;
// Bus-mouse interface as the interval timer: port C (bit 4 masks the interrupt) and the rate.
constexpr uint16_t kMouseTimerMask = 0x7FDD;
constexpr uint16_t kMouseTimerRate = 0xBFDB;

}  // namespace kavo::port_map
