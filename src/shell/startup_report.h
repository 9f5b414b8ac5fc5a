// Beside each start-up failure message of the program (Shift-JIS on the console, as the
// program has always written them), one English line for the terminal saying what failed and
// where: the DOS path with the host file it stands for.
#pragma once

#include <string>
#include <string_view>

namespace kavo {

// "start-up failed: " + what, through the machine's report channel.
void ReportStartupFailure(std::string_view what);

// "A:\KAVO.CFG (/home/me/kavo/KAVO.CFG)"; the host part is left out when no drive holds it.
std::string DescribeDosPath(std::string_view dosPath);

}  // namespace kavo
