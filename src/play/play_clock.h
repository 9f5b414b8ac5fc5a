// The play clock: a 120 Hz interrupt (the bus-mouse interface's interval timer) that counts play
// time in thirtieths of a second while the module reports music running, and the time panel.
#pragma once

#include <cstdint>

namespace kavo {

void InstallPlayClock();
void RemovePlayClock();
void ResetPlayClock();
uint32_t ReadPlayClock();
// TIME, LOOP and TEMPO in seven-segment digits; called at most once per frame.
void UpdateTimePanel();
// The TIME field for a count of thirtieths: minutes (at most 99), the blinking colon, seconds
// and thirtieths.
void DrawPlayTime(uint32_t count);
// The count the panel last drew; start-up sets it to 255 so that the first refresh draws.
uint32_t& TimePanelLastShown();

}  // namespace kavo
