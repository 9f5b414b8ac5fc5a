// Screens whose loops are still to come: the play screen shows the live play display and ends
// the program on ESC; the others hand back to it.
#include "pc98/fade.h"
#include "play/status_lines.h"
#include "shell/app_state.h"
#include "shell/program.h"
#include "shell/screens.h"

namespace kavo {

void PlayScreen() {
  AppState& app = App();
  if (app.fadeInPending) {
    FadeIn();
    app.fadeInPending = 0;
  }
  Machine& machine = TheMachine();
  while (app.screen == 0) {
    RefreshPlayDisplay();
    Regs sense;
    sense.set_ah(0x01);
    machine.Interrupt(0x18, sense);
    if (sense.bh() != 1) {
      machine.Idle();
      continue;
    }
    Regs read;
    read.set_ah(0x00);
    machine.Interrupt(0x18, read);
    if (read.ah() == 0x00) app.screen = 0xFF;  // ESC
  }
}

void ModuleInfoScreen() { App().screen = 0; }
void ConfigScreen() { App().screen = 0; }

}  // namespace kavo
