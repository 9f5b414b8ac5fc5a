// What the two browse screens share: their header line, the blocks they need, leaving for the
// play screen, RETURN on an entry, the lock rule after a start and paging.
#pragma once

#include "pc98/vram.h"
#include "shell/app_state.h"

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

// "/" and entryCount in 4 columns.
void DrawEntryCount();
// currentDir padded to 62 columns.
void DrawCurrentDir();
// After a successful start: whether the lock that sends the user to the play screen is on (CAPS
// with option C, else KANA).
bool PlayLockOn();
// The first command of a browse screen: the cursor key that left the play screen, if any.
uint16_t TakeReplayedCommand();

// A block the screen needs (entry list, title storage), obtained on first use and then filled
// by firstUse. False when it cannot be had, now or earlier; the play screen is then asked for.
bool ObtainOrLeave(uint8_t AppState::*state, int (*obtain)(), void (*firstUse)());
// The play screen is asked for; an empty list leaves its cursor and Filer page at the start.
void LeaveForPlayScreen();
// RETURN on the entry under the cursor: a directory is entered (then afterDirectoryChange), a
// file started; a failed start redraws the page (redrawPage), a started one leaves for the play
// screen when the play lock is on.
void ExecuteEntry(void (*afterDirectoryChange)(), void (*redrawPage)());

// Paging through the list: top is the screen's first entry (filerTop or titleTop), page the
// number of entries it shows. The cursor moves with the page and stays inside the list.
void NextListPage(uint16_t& top, uint16_t page);
void PrevListPage(uint16_t& top, uint16_t page);

}  // namespace kavo::detail
