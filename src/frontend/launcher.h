// The launcher: reads the command line and the settings, builds the machine, maps its drives,
// and runs the program on it in the window or headless.
#pragma once

#include "frontend/options.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavo {

class Dos;
class Machine;

// The program run on the machine: KavoMain, or a stand-in in tests.
using ProgramEntry = std::function<int()>;

int RunLauncher(int argc, char** argv);
int RunLauncher(int argc, char** argv, const ProgramEntry& program);

// Maps the drives, selects the start drive and directory and names the program's path in its
// environment block. The program directory, the start directory and more_dirs are always
// reachable: each that no mapped drive holds gets the first free letter. cursor_file, a host
// file of the start directory, is the entry the file list opens on. Returns an error or empty.
std::string SetUpDrives(Machine& machine, const LauncherOptions& options,
                        const std::string& program_dir, const std::string& start_dir,
                        const std::vector<std::string>& more_dirs = {},
                        const std::string& cursor_file = {});

// The DOS path of a host directory, mapping it to the first free drive letter when no drive
// holds it; nullopt when no letter is free.
std::optional<std::string> ReachableDosPath(Dos& dos, const std::string& host_dir);

// The program directory when none is given: the installed data directory, found from the
// executable's place (../share/kavo in the usual layout), else the build's data directory.
std::string DefaultProgramDir();

}  // namespace kavo
