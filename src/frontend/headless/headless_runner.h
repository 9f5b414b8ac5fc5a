// The headless front end: plays a key script on stepped virtual time, writes the sound to a
// WAV file if asked.
#pragma once

#include "frontend/headless/key_script.h"
#include "frontend/launcher.h"
#include "frontend/options.h"

#include <vector>

namespace kavo {

// Runs the program on an attached machine. Exit status: the program's, or 2 when the script
// ended first and the program was stopped, or 1 when a file could not be written.
int RunHeadless(Machine& machine, const LauncherOptions& options,
                const std::vector<ScriptCommand>& script, const ProgramEntry& program);

}  // namespace kavo
