// The music's controls on every screen: function keys to play-control calls of the module and to
// the information, drive change and configuration screens; channel keys to channel switching.
// Both take what ReadCommand returned and act only on raw key words.
#pragma once

#include <cstdint>

namespace kavo {

void HandleFunctionKey(uint16_t value);
void HandleChannelKey(uint16_t value);

// NFER on the information, drive change and configuration screens: the Title list when the
// Filer was the browse screen and the module gives titles, else the Filer.
uint8_t ToggledListScreen();

// The module's restart with the play clock cleared: f6 everywhere, RETURN on the play and
// module information screens.
void RestartMusic();

}  // namespace kavo
