// A sine wave as the machine's sound source: proves the audio path before a sound driver is
// resident.
#pragma once

#include "machine/audio.h"

namespace kavo {

// Both channels, amplitude as a fraction of full scale.
AudioSink::Source MakeTestTone(double frequency_hz, double amplitude = 0.25);

}  // namespace kavo
