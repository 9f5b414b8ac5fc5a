// Palette fades, one step per display frame, with the play display kept live.
#pragma once

namespace kavo {

void FadeIn();
void FadeOut();

}  // namespace kavo
