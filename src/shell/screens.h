// The screen codes of AppState.screen and the screen loops the main loop hands control to, one
// per code. Each loop returns when AppState.screen no longer names it.
#pragma once

#include <cstdint>

namespace kavo {

constexpr uint8_t kScreenPlay = 0;
constexpr uint8_t kScreenFiler = 1;
constexpr uint8_t kScreenTitles = 2;  // the Title list
constexpr uint8_t kScreenInformation = 3;
constexpr uint8_t kScreenDrive = 4;
constexpr uint8_t kScreenConfig = 5;
// The key summary of HELP, an addition to the design's screens (whose codes 6 to 0xFE name no
// screen and end the program): a code far from theirs.
constexpr uint8_t kScreenHelp = 0x48;
constexpr uint8_t kScreenQuit = 0xFF;  // ends the main loop; any unknown code becomes this

void PlayScreen();         // kScreenPlay
void FilerScreen();        // kScreenFiler
void TitleListScreen();    // kScreenTitles
void ModuleInfoScreen();   // kScreenInformation
void DriveChangeScreen();  // kScreenDrive
void ConfigScreen();       // kScreenConfig
void HelpScreen();         // kScreenHelp

// Releases the file-entry array at shutdown.
void ReleaseEntryList();

}  // namespace kavo
