// The program's entry: runs KAVO on the attached machine until it ends.
#pragma once

namespace kavo {

int KavoMain();

// Steps of start-up that the module checker takes as start-up does.
// AppState.programDir and ModuleShared.envSeg from the program's environment block.
void FindProgramDirectory();
// Clears the host-cleared fields of ModuleShared and calls ModStart: 0, or -1 when the call
// failed.
int StartModule();
// AppState as the main loop first sees it, after the module's buffers.
void SetInitialState();

}  // namespace kavo
