// The screen loops that the main loop hands control to, one per `Screen` code. Each returns when
// `Screen` no longer names it.
#pragma once

namespace kavo {

void PlayScreen();         // 0
void FilerScreen();        // 1
void TitleListScreen();    // 2
void ModuleInfoScreen();   // 3
void DriveChangeScreen();  // 4
void ConfigScreen();       // 5

// Releases the file-entry array at shutdown.
void ReleaseEntryList();

}  // namespace kavo
