#include "frontend/launcher.h"

#include <cstdio>
#include <exception>

// A set-up that cannot be done (the synthesizer cannot start, a library resource is missing)
// throws; it is reported here instead of aborting.
int main(int argc, char** argv) {
  try {
    return kavo::RunLauncher(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavo: %s\n", e.what());
    return 1;
  }
}
