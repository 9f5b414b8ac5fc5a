#include "module/detail/host_data.h"

#include "shell/program.h"

#include <string>

namespace kavo::detail {

void PrintConsoleLine(std::string_view sjis) {
  const FarPtr text = HostData(kConsoleTextOffset);
  const std::string line = std::string(sjis.substr(0, 124)) + "\r\n$";
  TheMachine().memory().CopyIn(text, line);
  Regs regs;
  regs.set_ah(0x09);
  regs.ds = text.seg;
  regs.dx = text.off;
  TheMachine().Interrupt(0x21, regs);
}

}  // namespace kavo::detail
