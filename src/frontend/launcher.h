// The launcher: reads the command line, builds the machine and runs the program on it.
#pragma once

namespace kavo {

int RunLauncher(int argc, char** argv);

}  // namespace kavo
