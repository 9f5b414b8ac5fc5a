#include "frontend/launcher.h"

#include <cstdio>

namespace kavo {

int RunLauncher(int, char**) {
  std::printf("KAVO\n");
  return 0;
}

}  // namespace kavo
