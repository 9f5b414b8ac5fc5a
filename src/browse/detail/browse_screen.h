// What the two browse screens share: their header line, the blocks they need, leaving for the
// play screen, RETURN on an entry, the lock rule after a start and paging.
#pragma once

#include "pc98/vram.h"
#include "shell/app_state.h"

#include <cstdint>
#include <string>
#include <string_view>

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
// The header line: currentDir, how many matches the list left out when it did, then after (the
// Filer's long name of the entry under the cursor), cut or padded to 62 columns.
void DrawCurrentDir(std::string_view after = {});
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

// The jumps through a long list: CTRL with the up or down cursor key goes to the first or last
// entry, CTRL with a letter to the next entry (after the cursor, wrapping) whose text
// (textOf: the name or the title) begins with that letter. A jump key is taken (command becomes
// CmdNone, so the letter toggles no channel); true when the cursor moved.
bool TakeJumpKey(uint16_t& command, std::string (*textOf)(uint16_t));
// The first entry of a page of `page` entries, in rows of `row`, that shows the cursor: top as
// it is when it does, else the cursor in the first row (moving back) or the last (forward).
void ShowCursorOnPage(uint16_t& top, uint16_t page, uint16_t row);

// Paging through the list: top is the screen's first entry (filerTop or titleTop), page the
// number of entries it shows. The cursor moves with the page and stays inside the list.
void NextListPage(uint16_t& top, uint16_t page);
void PrevListPage(uint16_t& top, uint16_t page);

}  // namespace kavo::detail
