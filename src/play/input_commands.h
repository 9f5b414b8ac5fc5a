// The keyboard as commands: every screen loop reads one command per pass with ReadCommand, which
// never waits. Keys without a command of their own come back as the raw BIOS key word (scan
// code high, character code low); command codes have a zero high byte, so the two never collide.
#pragma once

#include <cstdint>

namespace kavo {

constexpr uint16_t CmdNone = 0;
constexpr uint16_t CmdUp = 1;
constexpr uint16_t CmdRight = 2;
constexpr uint16_t CmdDown = 3;
constexpr uint16_t CmdLeft = 4;
constexpr uint16_t CmdNextPage = 5;
constexpr uint16_t CmdPrevPage = 6;
constexpr uint16_t CmdSpace = 7;
constexpr uint16_t CmdExecute = 8;
constexpr uint16_t CmdEscape = 9;
constexpr uint16_t CmdToggleScreen = 10;
constexpr uint16_t CmdToggleList = 11;
constexpr uint16_t CmdParentDir = 12;
constexpr uint16_t CmdTrackScrollDown = 13;
constexpr uint16_t CmdTrackScrollUp = 14;
constexpr uint16_t CmdModuleKey = 15;
constexpr uint16_t CmdMeterScrollLeft = 16;
constexpr uint16_t CmdMeterScrollRight = 17;

// The key word waiting in the BIOS buffer, removed from it; 0 when none is waiting.
uint16_t PollKey();

// One command or raw key word; CmdNone when nothing is waiting and no SHIFT-held key gives a
// command. Track scrolling, the module's HOME/CLR function and the meter window are carried out
// here and their codes still returned. This is the screen loops' poll point: when no key word
// was waiting, the machine idles until its next clock event, so a loop never spins on the host.
uint16_t ReadCommand();

}  // namespace kavo
