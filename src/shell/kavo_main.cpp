#include "shell/kavo_main.h"

namespace kavo {

int KavoMain() { return 0; }

}  // namespace kavo
