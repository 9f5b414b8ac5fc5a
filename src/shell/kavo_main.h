// The program's entry: runs KAVO on the attached machine until it ends.
#pragma once

#include <string_view>

namespace kavo {

// The environment variable naming, by its 8.3 name, the entry of the start directory that the
// file list first opens on (the launcher's way back to where the last run was).
inline constexpr std::string_view kCursorEntryVariable = "KAVOFILE";

int KavoMain();

// Steps of start-up that the module checker takes as start-up does.
// AppState.programDir and ModuleShared.envSeg from the program's environment block.
void FindProgramDirectory();
// AppState.startEntry from the environment block's kCursorEntryVariable.
void FindStartEntry();
// Clears the host-cleared fields of ModuleShared and calls ModStart: 0, or -1 when the call
// failed.
int StartModule();
// AppState as the main loop first sees it, after the module's buffers.
void SetInitialState();

}  // namespace kavo
