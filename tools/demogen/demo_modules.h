// The demo tracker modules: public-domain melodies with samples synthesised here.
#pragma once

#include "demogen/tracker_writer.h"

namespace kavo::demo {

// "Frere Jacques" as a four-voice round: a 4-channel MOD, voices entering two bars apart.
TrackerSong FrereJacques();
// "Korobeiniki" for eight channels (lead, harmony, bass, two pad voices, three drums): an XM
// with named instruments and a song message.
TrackerSong Korobeiniki();

}  // namespace kavo::demo
