// The program's entry: runs KAVO on the attached machine until it ends.
#pragma once

namespace kavo {

int KavoMain();

}  // namespace kavo
