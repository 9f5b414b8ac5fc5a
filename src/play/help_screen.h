// The key summary: HELP on any screen lists that screen's keys in English in the message area,
// below the live play display; ESC or HELP again goes back to the screen it was opened from.
#pragma once

namespace kavo {

// HELP: opens the summary for the screen shown now, or on the summary goes back.
void ToggleHelp();

}  // namespace kavo
