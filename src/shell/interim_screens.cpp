// Screens whose loops are still to come hand back to the play screen.
#include "shell/app_state.h"
#include "shell/screens.h"

namespace kavo {

void FilerScreen() { App().screen = 0; }
void TitleListScreen() { App().screen = 0; }
void DriveChangeScreen() { App().screen = 0; }
void ReleaseEntryList() {}

}  // namespace kavo
