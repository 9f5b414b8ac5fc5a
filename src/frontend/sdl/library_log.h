// The messages of the libraries under the window (SDL, and ALSA and Wayland, which SDL loads and
// which write to the terminal on their own) go through KAVO's own output: dropped, since KAVO
// says what failed in its own words, or with --verbose shown as "kavo: LIBRARY: message".
#pragma once

#include <string>

namespace kavo {

// Before SDL is initialised.
void RouteLibraryMessages(bool verbose);

// "SDL 2.26.5", the library this process runs with.
std::string WindowLibraryVersion();

}  // namespace kavo
