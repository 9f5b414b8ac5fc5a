// kavo --check-module: loads a driver module into a fresh machine as start-up does, runs it
// through every function of the contract and reports, check by check, what it did.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace kavo {

enum class CheckDriver {
  kMidi,  // the resident MIDI driver is installed, as in every run of KAVO
  kNone,  // no resident driver: for modules that bring their own
};

struct ModuleCheckOptions {
  std::string module_file;  // host path
  CheckDriver driver = CheckDriver::kMidi;
  std::optional<std::string> song_file;  // played for play_seconds of virtual time
  std::optional<std::string> soundfont;  // for the MIDI driver; default: Debian's best
  double play_seconds = 10.0;
};

// Exit statuses of the check.
constexpr int kCheckPassed = 0;     // nothing failed (warnings allowed)
constexpr int kCheckFailed = 1;     // at least one check failed
constexpr int kCheckNotLoaded = 2;  // the file cannot be loaded as a module at all

// Writes the report to out, one line per check, and returns the exit status.
int CheckModule(const ModuleCheckOptions& options, std::ostream& out);

}  // namespace kavo
