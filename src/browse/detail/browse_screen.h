// What the two browse screens share: their header line and the lock rule after a start.
#pragma once

#include "pc98/vram.h"

#include <cstdint>

namespace kavo::detail {

constexpr ColourByte kTextColour = 1;
constexpr ColourByte kCursorColour = 0x81;
constexpr ColourByte kLabelColour = 13;
constexpr uint16_t kLabelPosition = 0x6680;       // line 328, column 0
constexpr uint16_t kCurrentDirPosition = 0x6548;  // line 324, column 8
constexpr int16_t kCurrentDirColumns = 62;
constexpr uint16_t kListPositionPosition = 0x6586;  // line 324, column 70
constexpr uint16_t kEntryCountPosition = 0x658B;    // line 324, column 75

constexpr uint8_t kScreenPlay = 0;
constexpr uint8_t kScreenFiler = 1;
constexpr uint8_t kScreenTitles = 2;

// "/" and entryCount in 4 columns.
void DrawEntryCount();
// currentDir padded to 62 columns.
void DrawCurrentDir();
// After a successful start: whether the lock that sends the user to the play screen is on (CAPS
// with option C, else KANA).
bool PlayLockOn();
// The first command of a browse screen: the cursor key that left the play screen, if any.
uint16_t TakeReplayedCommand();

}  // namespace kavo::detail
